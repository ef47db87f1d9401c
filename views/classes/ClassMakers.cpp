#include "views/classes/ClassMakers.h"

#include "views/classes/DataViews.h"
#include "views/classes/EditViews.h"
#include "views/classes/KeyboardView.h"
#include "views/classes/MathViews.h"
#include "views/classes/StaticViews.h"

void RegisterViewClassMakers() {
  RegisterDataViewClasses();
  RegisterEditViewClass();
  RegisterKeyboardViewClass();
  RegisterMathViewClasses();
  RegisterStaticViewClasses();
}
