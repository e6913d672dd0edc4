#pragma once

#include "QFFoundation/Values/QFData.h"

#include <cmath>
#include <cstdint>

/** A source wave's per-frame float curve read from a first frame on, locked while viewed. Frames
 *  it does not hold, and values that are not finite, read as no data (0). */
class TRCurveView {
public:
    TRCurveView(QFData* data, int32_t firstFrame) : _data(data)
    {
        if (!_data)
            return;
        _data->lockBytes();
        const auto* values = static_cast<const float*>(_data->bytes());
        const int32_t floats = _data->getLength() / static_cast<int32_t>(sizeof(float));
        if (values && firstFrame >= 0 && firstFrame < floats) {
            _values = values + firstFrame;
            _count = floats - firstFrame;
        }
    }
    ~TRCurveView()
    {
        if (_data)
            _data->unlockBytes();
    }
    TRCurveView(const TRCurveView&) = delete;
    TRCurveView& operator=(const TRCurveView&) = delete;

    /** Whether the wave has the curve at all. */
    bool exists() const { return _data != nullptr; }
    bool holds(int32_t frame) const { return frame >= 0 && frame < _count; }
    float at(int32_t frame) const
    {
        if (!holds(frame))
            return 0.0f;
        const float value = _values[frame];
        return std::isfinite(value) ? value : 0.0f;
    }

private:
    QFData* _data = nullptr;
    const float* _values = nullptr;
    int32_t _count = 0;
};
