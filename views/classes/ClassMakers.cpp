/*
 * Calls the register function of each family of views included here; as the clipboard one shows,
 * such a function ties a class number to a maker that allocates the view.
 */
#include "views/classes/ClassMakers.h"

#include "views/classes/Clipboard.h"
#include "views/classes/DataViews.h"
#include "views/classes/EditViews.h"
#include "views/classes/KeyboardView.h"
#include "views/classes/ListView.h"
#include "views/classes/MathViews.h"
#include "views/classes/MeetingView.h"
#include "views/classes/MonthView.h"
#include "views/classes/PickView.h"
#include "views/classes/PrintView.h"
#include "views/classes/SliderViews.h"
#include "views/classes/StaticViews.h"

void RegisterViewClassMakers() {
  // Enters just the maker; the script functions and drop hooks are installed by
  // RegisterClipboardNatives.
  RegisterClipboardViewClass();
  RegisterDataViewClasses();
  RegisterEditViewClass();
  RegisterKeyboardViewClass();
  RegisterMathViewClasses();
  RegisterPickViewClass();
  RegisterPrintViewClass();
  RegisterStaticViewClasses();
  RegisterMeetingViewClass();
  RegisterMonthViewClass();
  RegisterSliderViewClasses();
  RegisterListViewClass();
}
