#pragma once

#include <cstdint>

class QFString;

/**
 * One archived member of a class, as its class description's table keeps it: where the member
 * lies in an instance and how many bytes it takes. The key of a member is its name without the
 * first character ("_classname" has the key "classname"). The table copies the record and
 * retains the name.
 */
struct QFInstanceVariable {
    int32_t offset; // bytes from the start of the object
    int32_t size;   // bytes: 8 for object references here, 4 for 32-bit numbers, 1 for booleans
    QFString* name; // with its leading underscore
};
