// Tablet calibration: the inker's interactive procedure that reads where the pen really is on crosses
// shown at two corners, fits a scale and offset per axis, checks the fit on a third cross and repeats
// until it passes; the saved calibration put back at start-up; and the four script functions. The
// procedure runs inside the inker task's handling of one request and never throws.
#pragma once

#include <cstdint>

#include "objects/Objects.h"
#include "recognition/framework/TabletBuffer.h"

constexpr long kCalibrationTimedOut = -56101;
constexpr long kCalibrationInterrupted = -56102;

// The script form: a binary of class `calibration`, 20 bytes:
//   +0  x scale   +4 y scale   +8 x offset   +12 y offset   (signed 16.16, big-endian)
//   +16 the four flag bytes as they are
constexpr long kCalibrationBinarySize = 20;

// The screens' texts, one line a row; an empty string ends a screen.
extern const char* const kCalibrationScreens[3][6];

// A valid calibration is in force.
extern uint8_t gInkerCalibrated;

// The record's script form, and back (false for nil or a binary that is not 20 bytes long).
Ref CalibrationToBinary(const Calibration& calibration);
bool CalibrationFromBinary(const RefVar& binary, Calibration* calibration);

// The straight-line fit of one raw axis through two (raw, screen) pairs: scale and offset in 16.16.
void FitCalibrationAxis(long rawA, long screenA, long rawB, long screenB, int32_t* scale, int32_t* offset);

// Asks the inker to calibrate with the `SleepTime` limit; on success keeps the calibration ("save-
// calibration") and answers 0; otherwise the request's error or the inker's answer.
long CalibrateInker();
// Puts the saved calibration back in force ("loadcalibration"); asks for calibration when needed,
// unless a file "bootNoCalibrate" is in the current directory.
void LoadInkerCalibration();
void CheckTabletCalibration();
bool CheckTabletHWCalibration();

Ref FGetCalibration(const RefVar& rcvr);
Ref FSetCalibration(const RefVar& rcvr, const RefVar& binary);
Ref FIsTabletCalibrationNeeded(const RefVar& rcvr);
Ref FCalibrateTablet(const RefVar& rcvr);
void RegisterInkerNatives();
