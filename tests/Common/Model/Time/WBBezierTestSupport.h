#pragma once

// Small fixtures of the bezier tests: a document that owns an undo manager, curves built from
// point lists, snapshots of points, and archives written by hand in older layouts.

#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierCurve.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

/** The root of a model tree that owns its undo manager, as an arrangement does. */
class WBTestDocument : public QFModelObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "WBTestDocument", "QFModelObject", &QFMakeBare<WBTestDocument> };
        static QFClassSlot slot;
        return slot.describe<QFModelObject>(kRecord, this);
    }
    void initObject() override
    {
        QFModelObject::initObject();
        _undoManager = QFNew<QFUndoManager>();
    }
    void releaseObjects() override
    {
        QFRelease(_undoManager);
        QFModelObject::releaseObjects();
    }
    QFUndoManager* getUndoManager() override { return _undoManager; }

private:
    QFUndoManager* _undoManager = nullptr;
};

/** The four points of a segment, for comparing before and after. */
using WBPoints = std::array<WBBezierPoint, 4>;

inline WBPoints pointsOf(WBBezierSegment* segment)
{
    return WBPoints { segment->getStartPoint(), segment->getStartControlPoint(), segment->getEndControlPoint(), segment->getEndPoint() };
}

inline void expectSamePoints(const WBPoints& actual, const WBPoints& expected, double tolerance = 0.0)
{
    for (size_t i = 0; i < 4; i++) {
        EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << "point " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << "point " << i;
    }
}

/** An autoreleased segment with the points. */
inline WBBezierSegment* makeSegment(const WBPoints& points)
{
    auto* segment = QFAutorelease(QFNew<WBBezierSegment>());
    segment->setPoints(points[0].x, points[0].y, points[1].x, points[1].y, points[2].x, points[2].y, points[3].x, points[3].y);
    return segment;
}

/** A fixture that holds a curve and lets its segments go at the end, since a curve and its
 *  segments hold each other while they are joined. */
class WBBezierCurveFixture : public testing::Test {
protected:
    void SetUp() override { curve = QFNew<WBBezierCurve>(); }
    void TearDown() override
    {
        curve->removeAllSegments();
        QFRelease(curve);
    }

    /** Straight segments from point to point: (0,0)-(1,1)-(2,2) gives two. */
    void appendLines(std::initializer_list<WBBezierPoint> ends)
    {
        const std::vector<WBBezierPoint> points(ends);
        for (size_t i = 0; i + 1 < points.size(); i++) {
            auto* segment = QFAutorelease(QFNew<WBBezierSegment>());
            segment->setLine(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
            segment->appendToCurve(curve);
        }
    }
    WBBezierSegment* segmentAt(int32_t index) { return static_cast<WBBezierSegment*>(curve->getBezierSegments()->getObjectAtIndex(index)); }
    int32_t segmentCount() { return curve->getBezierSegments()->getCount(); }

    WBBezierCurve* curve = nullptr;
};

/** Registers the classes archives of these tests name. */
inline void registerBezierClasses()
{
    QFScopedRelease<TRBezierTimeHandle> handle(QFNew<TRBezierTimeHandle>());
    handle->getClassDescription();
    handle->getBezierSegment()->getClassDescription();
}

/**
 * An object archive written value by value, as the archiver of an older release wrote it:
 * the class table (name and version per class), the class of each object, then the values,
 * which the body writes object by object in the order of the objects.
 */
inline QFData* handWrittenArchive(std::initializer_list<std::pair<const char*, int32_t>> classes, std::initializer_list<int32_t> objectClasses,
                                  const std::function<void(QFTypedStream*)>& values)
{
    QFData* data = QFData::createWithLength(0);
    QFScopedRelease<QFTypedStream> stream(QFNew<QFTypedStream>()->initForWritingWithData(data));
    stream->writeInt(1);
    stream->writeInt(static_cast<int32_t>(classes.size()));
    int32_t number = 1;
    for (const auto& [name, version] : classes) {
        stream->writeInt(number++);
        stream->writeInt(version);
        stream->writeString(QFString::createWithCString(name));
    }
    stream->writeInt(static_cast<int32_t>(objectClasses.size()));
    for (int32_t classNumber : objectClasses)
        stream->writeInt(classNumber);
    values(stream.get());
    stream->finishWriting();
    return data;
}

/** A point as old archives held it: two little-endian floats in one 8-byte block. */
inline void writeFloatPoint(QFTypedStream* stream, float x, float y)
{
    unsigned char bytes[8];
    const float values[2] = { x, y };
    for (int32_t v = 0; v < 2; v++) {
        uint32_t bits = 0;
        std::memcpy(&bits, &values[v], 4);
        for (int32_t b = 0; b < 4; b++)
            bytes[v * 4 + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    stream->writeBytes(bytes, 8);
}

inline void writeFlags(QFTypedStream* stream, std::initializer_list<bool> flags)
{
    for (bool flag : flags)
        stream->writeChar(flag ? 'Y' : 'N');
}
