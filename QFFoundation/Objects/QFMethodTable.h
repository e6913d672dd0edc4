#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"
#include "QFFoundation/Values/QFRange.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

class QFStorage;

/** The C++ types a method called by name may take and answer, as the argument storage converts them. */
enum class QFArgumentType : uint8_t {
    object,  // QFObject* or a subclass: an '@' entry
    pointer, // any pointer: an '@', '^' or '*' entry, taken as it is
    boolean,
    character,
    integer,
    floating,
    doubleFloat,
    rect,
    size,
    point,
    range,
};

/** Reads argument `index` (0 the result) of the storage as the type into `value`, converting
 *  (see QFGetTypedMethodInvocationArgumentPointerAtIndex). On failure raises
 *  "QFInvalidArgumentException"; if that returns, `value` is zeroed and false is answered. */
bool QFReadMethodArgument(QFArgumentType type, int32_t index, QFStorage* arguments, void* value);
/** Stores a value of the type into entry `index`, boxing or converting for the entry's letter.
 *  Entry 0 without a place (no entries, or 'v') takes nothing. A value the entry cannot take
 *  (a pointer that is no object for an '@' entry, among others) raises
 *  "QFInvalidArgumentException" and leaves the entry unchanged. */
void QFWriteMethodArgument(QFArgumentType type, int32_t index, QFStorage* arguments, const void* value);
/** Raises "QFInvalidArgumentException": an object argument that is not of the parameter's class. */
void QFReportMethodArgumentClass(QFObject* object, int32_t index);

template <class T, class = void>
struct QFArgumentTypeOf;
template <> struct QFArgumentTypeOf<bool> { static constexpr QFArgumentType value = QFArgumentType::boolean; };
template <> struct QFArgumentTypeOf<char> { static constexpr QFArgumentType value = QFArgumentType::character; };
template <> struct QFArgumentTypeOf<int32_t> { static constexpr QFArgumentType value = QFArgumentType::integer; };
template <> struct QFArgumentTypeOf<float> { static constexpr QFArgumentType value = QFArgumentType::floating; };
template <> struct QFArgumentTypeOf<double> { static constexpr QFArgumentType value = QFArgumentType::doubleFloat; };
template <> struct QFArgumentTypeOf<QFRect> { static constexpr QFArgumentType value = QFArgumentType::rect; };
template <> struct QFArgumentTypeOf<QFSize> { static constexpr QFArgumentType value = QFArgumentType::size; };
template <> struct QFArgumentTypeOf<QFPoint> { static constexpr QFArgumentType value = QFArgumentType::point; };
template <> struct QFArgumentTypeOf<QFRange> { static constexpr QFArgumentType value = QFArgumentType::range; };
template <class T>
struct QFArgumentTypeOf<T*, std::enable_if_t<std::is_base_of_v<QFObject, T>>> {
    static constexpr QFArgumentType value = QFArgumentType::object;
};
template <class T>
struct QFArgumentTypeOf<T*, std::enable_if_t<!std::is_base_of_v<QFObject, T>>> {
    static constexpr QFArgumentType value = QFArgumentType::pointer;
};

namespace QFMethodTableDetail {

template <class A>
A readArgument(int32_t index, QFStorage* arguments)
{
    using T = std::remove_cvref_t<A>;
    if constexpr (std::is_pointer_v<T> && std::is_base_of_v<QFObject, std::remove_cv_t<std::remove_pointer_t<T>>>) {
        using Class = std::remove_cv_t<std::remove_pointer_t<T>>;
        QFObject* object = nullptr;
        QFReadMethodArgument(QFArgumentType::object, index, arguments, &object);
        if constexpr (std::is_same_v<Class, QFObject>) {
            return object;
        } else {
            Class* typed = dynamic_cast<Class*>(object);
            if (object && !typed)
                QFReportMethodArgumentClass(object, index);
            return typed;
        }
    } else {
        T value {};
        QFReadMethodArgument(QFArgumentTypeOf<T>::value, index, arguments, &value);
        return value;
    }
}

template <class R>
intptr_t storeResult(R result, QFStorage* arguments)
{
    using T = std::remove_cvref_t<R>;
    if constexpr (std::is_pointer_v<T> && std::is_base_of_v<QFObject, std::remove_cv_t<std::remove_pointer_t<T>>>) {
        QFObject* object = const_cast<QFObject*>(static_cast<const QFObject*>(result));
        QFWriteMethodArgument(QFArgumentType::object, 0, arguments, &object);
        return reinterpret_cast<intptr_t>(object);
    } else {
        T value = result;
        QFWriteMethodArgument(QFArgumentTypeOf<T>::value, 0, arguments, &value);
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<intptr_t>(value);
        else if constexpr (std::is_integral_v<T>)
            return static_cast<intptr_t>(value);
        else
            return 0; // floating and structure results are read from entry 0
    }
}

template <class M>
struct Signature;

template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> {
    template <class T, auto Method, size_t... I>
    static intptr_t call(T* target, QFStorage* arguments, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>) {
            (target->*Method)(readArgument<A>(static_cast<int32_t>(I) + 1, arguments)...);
            return 0;
        } else {
            return storeResult<R>((target->*Method)(readArgument<A>(static_cast<int32_t>(I) + 1, arguments)...), arguments);
        }
    }
    static constexpr size_t arity = sizeof...(A);
};

template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (C::*)(A...)> {
};

} // namespace QFMethodTableDetail

/** Calls the member function with the storage's arguments and stores its result in entry 0. */
template <class T, auto Method>
intptr_t QFInvokeMember(T* target, QFStorage* arguments)
{
    using S = QFMethodTableDetail::Signature<decltype(Method)>;
    return S::template call<T, Method>(target, arguments, std::make_index_sequence<S::arity>());
}

/** One method a class offers by name: the selector, the adaptor that calls it, and whether
 *  respondsToSelector announces it (some classes perform more selectors than they announce). */
template <class T>
struct QFMethodRow {
    const char* selector;
    intptr_t (*invoke)(T* target, QFStorage* arguments);
    bool isAnnounced;
};

/**
 * Rows of a class's method table, one constexpr table per class. The selector is the member
 * function's name; the _NAMED forms give another name or pick one overload, the UNANNOUNCED forms
 * make rows that invokeSelectorWithArguments performs but respondsToSelector does not announce:
 *
 *     constexpr QFMethodRow<QFList> kMethods[] {
 *         QF_METHOD(QFList, getCount),
 *         QF_UNANNOUNCED_METHOD(QFList, getObjectAtIndex),
 *     };
 *
 * The class then answers from it and passes every other selector to its base:
 *
 *     intptr_t QFList::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
 *     {
 *         if (const QFMethodRow<QFList>* row = QFFindMethod<QFList>(kMethods, selector))
 *             return row->invoke(this, arguments);
 *         return QFObject::invokeSelectorWithArguments(selector, arguments);
 *     }
 *
 *     bool QFList::respondsToSelector(const char* selector)
 *     {
 *         return QFAnnouncesMethod<QFList>(kMethods, selector) || QFObject::respondsToSelector(selector);
 *     }
 */
#define QF_METHOD(Class, method) QFMethodRow<Class> { #method, &QFInvokeMember<Class, &Class::method>, true }
#define QF_METHOD_NAMED(Class, selector, member) QFMethodRow<Class> { selector, &QFInvokeMember<Class, member>, true }
#define QF_UNANNOUNCED_METHOD(Class, method) QFMethodRow<Class> { #method, &QFInvokeMember<Class, &Class::method>, false }
#define QF_UNANNOUNCED_METHOD_NAMED(Class, selector, member) QFMethodRow<Class> { selector, &QFInvokeMember<Class, member>, false }

/** The row whose selector is the text, byte for byte; null when absent or for a null selector. */
template <class T>
const QFMethodRow<T>* QFFindMethod(std::span<const QFMethodRow<T>> table, const char* selector)
{
    if (!selector)
        return nullptr;
    for (const QFMethodRow<T>& row : table) {
        if (std::strcmp(row.selector, selector) == 0)
            return &row;
    }
    return nullptr;
}

/** True when the table has an announced row for the selector. */
template <class T>
bool QFAnnouncesMethod(std::span<const QFMethodRow<T>> table, const char* selector)
{
    const QFMethodRow<T>* row = QFFindMethod<T>(table, selector);
    return row && row->isAnnounced;
}
