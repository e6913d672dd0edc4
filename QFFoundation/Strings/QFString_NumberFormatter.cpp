#include "QFFoundation/Strings/QFString.h"

#include "QFFoundation/Formatters/QFNumberFormatter.h"
#include "QFFoundation/Strings/QFString_Internal.h"

#include <atomic>

// The default number formatter. Numbers read from strings go through it once a text field
// made it, so the texts users typed and the numbers read from strings agree.

namespace {

std::atomic<QFNumberFormatter*> gDefaultNumberFormatter { nullptr };

} // namespace

QFNumberFormatter* QFString::getDefaultNumberFormatter()
{
    static QFNumberFormatter* const formatter = [] {
        QFNumberFormatter* made = QFNew<QFNumberFormatter>();
        gDefaultNumberFormatter.store(made, std::memory_order_release);
        return made;
    }();
    return formatter;
}

QFFormatter* QFStringGetMadeDefaultNumberFormatter()
{
    return gDefaultNumberFormatter.load(std::memory_order_acquire);
}
