#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

/**
 * One argument of a "%@" format, captured with its type. The formatters take arguments as a
 * span of these instead of C varargs, so a directive never reads an argument of another width
 * or past the last one: a mismatch is converted, a missing argument reads as 0 or null.
 */
struct QFFormatArgument {
    enum class Kind : uint8_t { integer, floating, cString, pointer, object };

    Kind kind;
    union {
        int64_t integer;
        double floating;
        const char* cString;
        const void* pointer;
        QFObject* object;
    };

    template <class T>
    QFFormatArgument(T value) // NOLINT: implicit by design, built from the call's arguments
    {
        using U = std::remove_cv_t<T>;
        if constexpr (std::is_same_v<U, std::nullptr_t>) {
            kind = Kind::pointer;
            pointer = nullptr;
        } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
            kind = Kind::integer;
            integer = static_cast<int64_t>(value);
        } else if constexpr (std::is_floating_point_v<U>) {
            kind = Kind::floating;
            floating = static_cast<double>(value);
        } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
            kind = Kind::cString;
            cString = value;
        } else if constexpr (std::is_pointer_v<U> && std::is_base_of_v<QFObject, std::remove_cv_t<std::remove_pointer_t<U>>>) {
            kind = Kind::object;
            object = const_cast<QFObject*>(static_cast<const QFObject*>(value));
        } else {
            static_assert(std::is_pointer_v<U>, "a format argument is a number, a C string, an object or a pointer");
            kind = Kind::pointer;
            pointer = static_cast<const void*>(value);
        }
    }
};
