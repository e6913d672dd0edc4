#pragma once

#include "QFFoundation/Values/QFGeometry.h"
#include "QFFoundation/Values/QFRange.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class QFObject;

/**
 * One value handed to a recorded call (an undo step, an invocation made by name), captured with
 * its C++ type. Invocations take these as a span instead of C varargs, so the signature letter
 * that stores a value never reads one of another width: a number is converted to the letter's
 * type, and a value that cannot become it (an object for 'i', a number for '@') is refused.
 *
 *     QFMethodInvocation::createWithTarget(note, "_setPitch", "vi", oldPitch);
 */
struct QFInvocationArgument {
    enum class Kind : uint8_t { integer, floating, pointer, cString, object, range, point, rect };

    Kind kind;
    union {
        int64_t integer;
        double floating;
        void* pointer;
        const char* cString;
        QFObject* object;
        QFRange range;
        QFPoint point;
        QFRect rect;
    };

    template <class T>
    QFInvocationArgument(T value) // NOLINT: implicit by design, built from the call's arguments
    {
        using U = std::remove_cv_t<T>;
        if constexpr (std::is_same_v<U, std::nullptr_t>) {
            kind = Kind::object;
            object = nullptr;
        } else if constexpr (std::is_same_v<U, bool> || std::is_integral_v<U> || std::is_enum_v<U>) {
            kind = Kind::integer;
            integer = static_cast<int64_t>(value);
        } else if constexpr (std::is_floating_point_v<U>) {
            kind = Kind::floating;
            floating = static_cast<double>(value);
        } else if constexpr (std::is_same_v<U, QFRange>) {
            kind = Kind::range;
            range = value;
        } else if constexpr (std::is_same_v<U, QFPoint>) {
            kind = Kind::point;
            point = value;
        } else if constexpr (std::is_same_v<U, QFRect>) {
            kind = Kind::rect;
            rect = value;
        } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
            kind = Kind::cString;
            cString = value;
        } else if constexpr (std::is_pointer_v<U> && std::is_base_of_v<QFObject, std::remove_cv_t<std::remove_pointer_t<U>>>) {
            kind = Kind::object;
            object = const_cast<QFObject*>(static_cast<const QFObject*>(value));
        } else {
            static_assert(std::is_pointer_v<U>, "an invocation argument is a number, a range, a point, a rectangle, a C string, an object or a pointer");
            kind = Kind::pointer;
            pointer = const_cast<void*>(static_cast<const void*>(value));
        }
    }
};
