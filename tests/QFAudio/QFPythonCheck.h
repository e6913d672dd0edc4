#pragma once

#include <string>
#include <vector>

/**
 * Runs a few lines of Python 3 with numpy imported as np (and scipy.signal, when the lines name scipy): the float arrays
 * given arrive as float32 numpy arrays in the list `inputs`, and the lines leave their answer,
 * anything numpy can turn into a float64 array, in `out`. Answers the numbers, or nothing when
 * python3, numpy or scipy cannot be run or the lines fail (their error goes to standard error).
 *
 *     std::vector<double> spectrum = pythonNumbers("out = np.abs(np.fft.rfft(inputs[0]))", { samples });
 */
std::vector<double> pythonNumbers(const std::string& lines, const std::vector<std::vector<float>>& inputs);
