/* A caller written in C: the public header must serve one as it is. */
#include "olvope.h"

#include <stddef.h>

int32_t RunOneFrameFromC(void)
{
    /* Only entry 5, age, is 1; the other entries are zero-initialised. */
    const int32_t config[OLVOPE_CONFIG_ENTRIES] = {0, 0, 0, 0, 0, 1};
    /* Positional, so the values follow OlvoPe_FaceInput order. Angles 0 and direction confidence
       900 make the row an age candidate under the default window and threshold. */
    OlvoPe_FaceInput face = {
        0, 42, 0, 0, 0, 900, 30, 600, -1, -128, -128, -1, -128, -128, -128, -128, {-128, -128, -128, -128, -128}, -128};
    OlvoPe_FaceOutput result[1];
    OlvoPe_FaceList list;
    OlvoPe_Handle handle = OlvoPe_CreateHandle(config, 1);
    if (handle == NULL)
        return -1;
    list.count = 1;
    list.inputs = &face;
    int32_t trackingId = -1;
    if (OlvoPe_SetFrameResult(handle, &list) == OLVOPE_OK && OlvoPe_Execute(handle) == OLVOPE_OK) {
        list.outputs = result;
        /* One candidate gives a mean age of 30. The union lets the same list carry the outputs
           back. */
        if (OlvoPe_GetResult(handle, &list) == OLVOPE_OK && list.count == 1 && result[0].age == 30)
            trackingId = result[0].trackingId;
    }
    OlvoPe_DeleteHandle(handle);
    return trackingId;
}
