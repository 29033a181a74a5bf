// Compiles with -Werror: a (void) cast says the status is dropped on purpose.
#include <vexlo/vexlo.h>

void DiscardsStatus(ModuleSession* session) { (void)Vexlo_AbortTrigger(session, 1); }
