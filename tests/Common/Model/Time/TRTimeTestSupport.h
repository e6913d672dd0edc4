#pragma once

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"

#include <initializer_list>
#include <vector>

/** A definition with the signature, tempo and start, made through the undoable setters. */
inline TRBarTimeDefinition* makeDefinition(int32_t numerator, int32_t denominator, double tempo, double start)
{
    auto* definition = QFAutorelease(QFNew<TRBarTimeDefinition>());
    definition->setSignatureTempoAndTime(denominator, tempo, start, numerator);
    return definition;
}

/** A new autoreleased track whose definitions are the given ones, in order. */
inline TRTimeTrack* makeTrack(std::initializer_list<TRBarTimeDefinition*> definitions)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    QFScopedRelease<QFList> list(QFList::newWithObjects());
    for (TRBarTimeDefinition* definition : definitions)
        list->addObject(definition);
    track->_setBarPositions(list.get());
    track->refresh();
    return track;
}

/** An autoreleased storage of doubles. */
inline QFStorage* doubles(const std::vector<double>& values)
{
    auto* storage = QFAutorelease(QFNew<QFStorage>());
    storage->setRefersToElements(false);
    storage->setElementSize(static_cast<int32_t>(sizeof(double)));
    for (double value : values)
        storage->addElement(&value);
    return storage;
}

/** The 17 sixteenth times of a 4/4 bar at 120 whose first half is slower than the second. */
inline std::vector<double> unevenSixteenths()
{
    std::vector<double> beats;
    double time = 0.0;
    for (int32_t i = 0; i <= 16; ++i) {
        beats.push_back(time);
        time += i < 8 ? 0.15 : 0.1;
    }
    return beats;
}
