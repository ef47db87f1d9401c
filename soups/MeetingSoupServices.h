// The soup services that the repeating meetings of the interpreter use: queries, cursor steps and
// counts, an entry's store and writing entries back. Installed when the soup layer registers its
// natives.
#pragma once

void InstallMeetingSoupServices();
