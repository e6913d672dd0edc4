// Parameters, their texts and their observers.

#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Threads/QFThread.h"

#include <atomic>

/** What a notification pass reads: a fixed copy of the observer list, replaced as a whole
 *  whenever an observer comes or goes, and freed once no pass can still be reading it. */
struct QFAudioParameterObserverSet {
    int32_t count;
    QFStorage** observers;
};

namespace {

void deleteObserverSet(QFAudioParameterObserverSet* set)
{
    if (!set)
        return;
    delete[] set->observers;
    delete set;
}

} // namespace

int32_t QFAudioProcessor::getParameterCount()
{
    return 0;
}

void QFAudioProcessor::setParameterValue(float, int32_t index)
{
    notifyParameterObservers(index, 1);
}

float QFAudioProcessor::getParameterValue(int32_t)
{
    return 0.0f;
}

float QFAudioProcessor::getParameterMinimum(int32_t)
{
    return 0.0f;
}

float QFAudioProcessor::getParameterMaximum(int32_t)
{
    return 1.0f;
}

QFString* QFAudioProcessor::getParameterName(int32_t)
{
    return QFString::getEmptyString();
}

QFString* QFAudioProcessor::getParameterValueText(int32_t index, float value)
{
    switch (getParameterType(index)) {
    case QFAudioParameterBoolean:
        return value == 0.0f ? QFSTR("No") : QFSTR("Yes");
    case QFAudioParameterIndexed: {
        QFList* names = getParameterValueNames(index);
        // The comparisons also turn NaN away before the value becomes an index.
        if (!names || !(value > -1.0f) || !(value < static_cast<float>(names->getCount())))
            return QFString::getEmptyString();
        auto* name = dynamic_cast<QFString*>(names->getObjectAtIndex(static_cast<int32_t>(value)));
        return name ? name : QFString::getEmptyString();
    }
    default:
        return QFString::createWithFormat("%0.2f", value);
    }
}

QFString* QFAudioProcessor::getParameterText(int32_t index)
{
    return getParameterValueText(index, getParameterValue(index));
}

QFString* QFAudioProcessor::getParameterUnit(int32_t)
{
    return QFString::getEmptyString();
}

bool QFAudioProcessor::isParameterAutomatable(int32_t)
{
    return true;
}

int32_t QFAudioProcessor::getParameterType(int32_t)
{
    return QFAudioParameterContinuous;
}

QFList* QFAudioProcessor::getParameterValueNames(int32_t)
{
    return nullptr;
}

int32_t QFAudioProcessor::getObservedParameterCount()
{
    return getParameterCount();
}

void QFAudioProcessor::addParameterObserver(QFStorage* observer)
{
    QFAssertOr(observer, return);
    QFLockScope scope(_observerLock);
    if (!_parameterObservers)
        _parameterObservers = QFNew<QFList>();
    // Resetting a storage that notifications may be writing into would move its bytes under them.
    if (_parameterObservers->containsObjectIdenticalTo(observer))
        return;
    observer->removeAllElements();
    observer->setRefersToElements(false);
    observer->setElementSize(1);
    observer->setCount(getObservedParameterCount());
    observer->zeroElements();
    _parameterObservers->addObject(observer);
    _publishObserverSet(_parameterObservers->getCount());
}

void QFAudioProcessor::removeParameterObserver(QFStorage* observer)
{
    if (!observer)
        return;
    QFLockScope scope(_observerLock);
    if (!_parameterObservers)
        return;
    const int32_t index = _parameterObservers->getIndexOfObjectIdenticalTo(observer);
    if (index < 0)
        return;
    const int32_t last = _parameterObservers->getCount() - 1;
    if (index != last)
        _parameterObservers->exchangeObjectsAtIndices(index, last);
    // Passes that start from now on no longer see it; the list lets it go once the passes that
    // may have seen it have ended.
    _publishObserverSet(last);
    _parameterObservers->removeLastObject();
}

// Under the observer lock, never on the audio thread.
void QFAudioProcessor::_publishObserverSet(int32_t count)
{
    auto* set = new QFAudioParameterObserverSet { count, new QFStorage*[static_cast<size_t>(count > 0 ? count : 1)] };
    for (int32_t i = 0; i < count; i++)
        set->observers[i] = static_cast<QFStorage*>(_parameterObservers->getObjectAtIndex(i));
    QFAudioParameterObserverSet* old = _observerSet.exchange(set, std::memory_order_seq_cst);
    // A pass that read the old set raised the count before reading it; once the count is seen
    // at 0 after the exchange, every such pass has ended and later ones read the new set.
    while (_notifying.load(std::memory_order_seq_cst) != 0)
        QFThread::yield();
    deleteObserverSet(old);
}

void QFAudioProcessor::notifyParameterObservers(int32_t index, uint8_t flag)
{
    if (index < 0)
        return;
    _notifying.fetch_add(1, std::memory_order_seq_cst);
    if (QFAudioParameterObserverSet* set = _observerSet.load(std::memory_order_seq_cst)) {
        for (int32_t i = set->count - 1; i >= 0; i--) {
            QFStorage* observer = set->observers[i];
            if (index < observer->getCount()) {
                char& element = static_cast<char*>(observer->getBytes())[index];
                std::atomic_ref<char>(element).store(static_cast<char>(flag), std::memory_order_relaxed);
            }
        }
    }
    _notifying.fetch_sub(1, std::memory_order_release);
}

void QFAudioProcessor::_releaseParameterObservers()
{
    deleteObserverSet(_observerSet.exchange(nullptr, std::memory_order_acq_rel));
    QFRelease(_parameterObservers);
}
