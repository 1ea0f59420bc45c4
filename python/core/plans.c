/* SPDX-License-Identifier: BSD-3-Clause */
/* plans.c: the plans of small calls, kept for the calls after them. Making a plan (the mask decomposed, a
 * path chosen) costs a small array more than running it, and loops over tiles repeat one call's shape, mask
 * and options; a kept plan gives the same result as zrm_morph_array, which makes and runs one per call.
 *
 * The table is read and changed with the GIL held; a plan in use (run without the GIL) counts its users and
 * is never freed under them. Only small calls are kept, so the plans' work buffers stay small. */
#include "core.h"

#include <stdlib.h>
#include <string.h>

enum { kept_plans = 16 };
/* The largest calls whose plans are kept: elements of the array, bytes of the mask's cells. */
static const int64_t kept_elements = 1 << 16, kept_cells = 1 << 12;

struct kept {
    struct plan_key key;
    uint64_t hash;
    uint8_t *cells;
    zrm_array_plan *plan;
    int users;
};

static struct kept table[kept_plans];
static int next_victim;

static uint64_t hash_bytes(uint64_t hash, const void *bytes, size_t size) {
    const unsigned char *p = bytes;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3u;
    return hash;
}

int plan_key_make(struct plan_key *key, int type, const zrm_array *src, const zrm_array_mask *mask,
                  const zrm_array_options *options) {
    int64_t elements = 1, cells = mask->kind == ZRM_MASK_CELLS ? 1 : 0;
    for (int k = 0; k < src->rank; ++k) {
        elements *= src->extent[k];
        if (cells) cells *= mask->extent[k] > 0 ? mask->extent[k] : 0;
        if (elements > kept_elements || cells > kept_cells || mask->extent[k] < 0) return 0;
    }
    memset(key, 0, sizeof *key);
    key->type = type;
    key->rank = src->rank;
    key->mask_kind = mask->kind;
    key->cell_count = (int32_t)cells;
    for (int k = 0; k < src->rank; ++k) {
        key->extent[k] = src->extent[k];
        key->mask_extent[k] = mask->extent[k];
        key->border[k] = options->border[k];
        key->anchor[k] = options->explicit_anchor ? options->anchor[k] : 0;
    }
    key->border_value = options->border_value;
    key->explicit_anchor = options->explicit_anchor != 0;
    key->threads = options->threads;
    key->arithmetic = options->arithmetic;
    key->nan_policy = options->nan_policy;
    return 1;
}

static int same(const struct kept *entry, const struct plan_key *key, uint64_t hash, const uint8_t *cells) {
    return entry->plan && entry->hash == hash && memcmp(&entry->key, key, sizeof *key) == 0 &&
           (key->cell_count == 0 || memcmp(entry->cells, cells, (size_t)key->cell_count) == 0);
}

zrm_array_plan *plan_take(const struct plan_key *key, const zrm_array_mask *mask, const zrm_array_options *options) {
    uint64_t hash = hash_bytes(0xcbf29ce484222325u, key, sizeof *key);
    if (key->cell_count) hash = hash_bytes(hash, mask->cells, (size_t)key->cell_count);
    for (int k = 0; k < kept_plans; ++k) {
        if (same(&table[k], key, hash, mask->cells)) {
            ++table[k].users;
            return table[k].plan;
        }
    }
    // A place for a new plan: an empty one, else the next unused one in turn.
    struct kept *entry = NULL;
    for (int k = 0; k < kept_plans && !entry; ++k) {
        struct kept *candidate = &table[(next_victim + k) % kept_plans];
        if (candidate->users == 0) {
            entry = candidate;
            next_victim = (int)(candidate - table + 1) % kept_plans;
        }
    }
    if (!entry) return NULL;
    uint8_t *cells = NULL;
    if (key->cell_count) {
        if (!(cells = malloc((size_t)key->cell_count))) return NULL;
        memcpy(cells, mask->cells, (size_t)key->cell_count);
    }
    zrm_array_plan *plan = NULL;
    if (lib.array_plan_create(&plan, key->type, key->rank, key->extent, mask, options) != ZRM_OK) {
        free(cells);
        return NULL;  // the caller's zrm_morph_array call gives the status and its detail
    }
    if (entry->plan) lib.array_plan_destroy(entry->plan);
    free(entry->cells);
    entry->key = *key;
    entry->hash = hash;
    entry->cells = cells;
    entry->plan = plan;
    entry->users = 1;
    return plan;
}

void plan_give(zrm_array_plan *plan) {
    for (int k = 0; k < kept_plans; ++k) {
        if (table[k].plan == plan) {
            --table[k].users;
            return;
        }
    }
}

int plans_kept(void) {
    int count = 0;
    for (int k = 0; k < kept_plans; ++k) count += table[k].plan != NULL;
    return count;
}
