// The word segmenter: fed one stroke at a time, it cuts handwriting into lines and words. Each stroke
// is measured, tested for a new line, painted into the line's ink-density histogram, and the line's
// gaps, peaks and spacing are brought up to date; the word output writes the words of a line when it
// ends, at intervals while it grows and at a session's last call. A session's working data lives in a
// recognizer handle between calls; a learned record of the writer's spacing outlives sessions.
// Functions answer 0 for success and 1 for failure and never throw.
#pragma once

#include "recognition/dictionaries/WordSegmentationRecords.h"

// Feeds one stroke (ctl->num_points points): 0, or 1 after releasing the session's working data.
int WordStrokes(PS_point_type* points, ws_control_type* ctl, ws_results_type* results);

// Opens or continues the session of a control block and locks its working data: 0 or 1.
int InitWSData(ws_control_type* ctl, ws_memory_header_type** header);
// Ends a call and keeps the session (its handles unlocked).
void UnlockWSData(ws_control_type* ctl, ws_memory_header_type** header);
// Frees the working data; with the control flag kWSRelease also the header and its learned record.
void ReleaseWSData(ws_control_type* ctl, ws_memory_header_type** header);

// The stages of one stroke, in the order `WordStrokes` runs them.
int WS_GetStrokeBoxAndSlope(ws_data_type* data);
void WS_CalcLineHeight(ws_data_type* data);
bool WS_NewLine(ws_data_type* data);
void InitForNewLine(ws_data_type* data);
int WS_HistTheStroke(ws_data_type* data);
void WS_AddStrokeToHist(ws_data_type* data);
int WS_WriteStrokeHorzValues(ws_data_type* data);  // 1 when the curve was left unchanged
int WS_CalcGaps(ws_data_type* data);
void WS_PostprocessGaps(ws_data_type* data);
long WS_CountPiks(ws_data_type* data);
void WS_SetLineVars(ws_data_type* data);

// Stores a sample of the ending session: 0 when the learned record was recomputed, else 1.
int WS_FlyLearn(ws_control_type* ctl, ws_memory_header_type* header, ws_data_type* data);
// The space-gesture test alone: 0 and status bit kWSStatusSpace when the stroke is one, else 1.
int CheckForSpaceGesture(ws_data_type* data);
