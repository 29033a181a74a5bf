// Must not compile with -Werror: the status of an export is dropped without a word.
#include <vexlo/vexlo.h>

void DropsStatus(ModuleSession* session) { Vexlo_AbortTrigger(session, 1); }
