// The built-in view classes join the table of view classes by `viewClass` number.
#pragma once

void RegisterViewClassMakers();
