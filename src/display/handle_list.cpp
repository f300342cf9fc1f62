// Minimal placeholder: replaced by the real generic handle list.
#include "display/handle_list.h"
handle_list* list_new(uint32_t, bool) { return nullptr; }
int64_t list_add(handle_list*) { return 0; }
void* list_get(handle_list*, int64_t) { return nullptr; }
int32_t list_remove(handle_list*, int64_t) { return 0; }
