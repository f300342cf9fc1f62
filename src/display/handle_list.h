// Generic handle list: fixed-size records with stable 64-bit handles from
// 1, reused last-freed first; records never move while their handle lives.
#pragma once
#include <cstdint>
#include <mutex>

struct handle_list;

handle_list* list_new(uint32_t record_size, bool locked);
int64_t list_add(handle_list* list);
void* list_get(handle_list* list, int64_t handle);
int32_t list_remove(handle_list* list, int64_t handle);
