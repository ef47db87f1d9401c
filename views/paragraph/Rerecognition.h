// Recognizing kept ink again: stroke bundles and ink items run synchronously through the recognition
// controller and come back as word infos; ink words inside text and styles become text; a paragraph
// view's range or a polygon view's ink is recognized in place; the arrow shown meanwhile.
#pragma once

#include "graphics/Rectangles.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"

class StrokeCentral;
class TParagraphView;
class TRecArea;
class TStroke;
class TStrokeUnit;
class TUnit;
class TView;

// What re-recognition asks of the ink services; null until they install it, when ink items and ink
// words give no strokes.
struct TRerecognitionInkHooks {
  // A null-terminated new[] array of new strokes of a frame's `ink`, scaled to its bounds; null for none.
  TStroke** (*polyAsStrokes)(const RefVar& frame);
  // A null-terminated new[] array of new strokes decoded from ink (an ink word); null for none.
  TStroke** (*inkExpand)(const RefVar& ink);
};
extern TRerecognitionInkHooks gRerecognitionInkHooks;

// The stroke central of one `RecognizeStrokes` call (null otherwise): the ink it groups becomes word
// infos of strokes in the correction info.
extern StrokeCentral* gBulkStrokes;
// Which arrow `DrawCheckmark` draws next: clear for the down arrow.
extern uint8_t gCheckmarkUp;

// Draws the recognition arrow at the top middle of r, alternately down and up.
void DrawCheckmark(Rect& r);
// The correction info of the items (stroke bundles, frames with `ink`) recognized together or item by
// item; NIL when an item has no strokes or nothing could be recognized.
Ref RecognizeStrokes(const RefVar& items, const RefVar& config, bool together);
// The word guesses of an ink word, or NIL.
Ref RecognizeInkWord(const RefVar& inkWord);
// Text and styles with their ink words recognized as text (an unrecognized one disappears); the
// frame itself when there are none.
Ref RecognizeTextInStyles(const RefVar& textAndStyles, const RefVar& font);
// Recognizes the ink word at the range's `start` of the view, replacing the range's `stop` characters
// and writing the new length back into `stop`.
void RerecognizeWord(TParagraphView* view, const RefVar& range, TRecArea* area);
// Sends the view the command that recognizes the ink words of [start, start + stop); the new stop.
long RecognizePara(TView* view, long start, long stop, bool hilite, const RefVar& config);

// The unit handlers of synchronous recognition.
unsigned long BulkUnitHandler(TUnit* unit, unsigned long correctionInfo);
void HandleBulkStrokes(StrokeCentral* central, TStrokeUnit** units);
unsigned long ParagraphViewWordHandler(TUnit* unit, unsigned long range);
unsigned long PolygonWordHandler(TUnit* unit, unsigned long polygonView);

// The script functions of re-recognition, and the paragraph view's hooks.
Ref FRecognize(const RefVar& rcvr, const RefVar& items, const RefVar& config, const RefVar& together);
Ref FRecognizeInkWord(const RefVar& rcvr, const RefVar& inkWord);
Ref FRecognizeTextInStyles(const RefVar& rcvr, const RefVar& textAndStyles, const RefVar& font);
Ref FRecognizePara(const RefVar& rcvr, const RefVar& view, const RefVar& start, const RefVar& stop,
                   const RefVar& hilite, const RefVar& config);
Ref FRecognizePoly(const RefVar& rcvr, const RefVar& view, const RefVar& hilite, const RefVar& config);
void RegisterRerecognizeNatives();
