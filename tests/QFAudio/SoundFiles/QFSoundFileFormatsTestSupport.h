#pragma once

#include <string>
#include <vector>

class QFFilePath;
class QFSoundFileReader;

QFFilePath* soundPathOf(const std::string& path);

/** Frames from `start` (count -1: to the end) as interleaved floats, read through the reader. */
std::vector<float> readInterleaved(QFSoundFileReader* reader, int32_t start = 0, int32_t count = -1);

/** The largest difference of two equally long sample lists; huge when their lengths differ. */
double largestDifference(const std::vector<float>& a, const std::vector<float>& b);
