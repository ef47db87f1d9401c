// The GPS script functions: the service's state as frames for scripts, and a position for a simulated
// or fixed receiver. They run on the script thread; the service takes its own lock.
#pragma once

#include "objects/Ref.h"

class RefVar;

// Defines HostGPSAvailable, HostGPSStatus and HostGPSSetPosition in the global functions frame.
void HostRegisterGPSFunctions();

// TRUE when the service has started, else NIL.
Ref FHostGPSAvailable(const RefVar& receiver);
// NIL before the service starts; else a frame {source, kind, plugged, port, fix} and, with a fix,
// {latitude, longitude, altitude, speed, course, satellites}, and with a time {time, seconds}.
Ref FHostGPSStatus(const RefVar& receiver);
// Each argument an integer or a real (anything else counts as 0); TRUE when accepted, else NIL.
Ref FHostGPSSetPosition(const RefVar& receiver, const RefVar& latitude, const RefVar& longitude,
                        const RefVar& altitude, const RefVar& knots, const RefVar& course);
