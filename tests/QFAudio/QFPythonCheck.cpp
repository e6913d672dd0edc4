/*
 * Runs a few lines of Python as a reference check for the tests. Each input vector is written as
 * raw float bytes to its own temporary file. A script is written that loads those files with numpy
 * and dumps `out` as little-endian float64, and python3 is then started on it through the shell.
 * The output file's bytes are read back as doubles, and every temporary file is removed whether or
 * not the run succeeded.
 */
#include "QFPythonCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

std::vector<double> pythonNumbers(const std::string& lines, const std::vector<std::vector<float>>& inputs)
{
    // Named per process and call: ctest runs tests side by side.
    static std::atomic<int> calls { 0 };
    // The process id and a per-process counter keep the files of concurrent tests and of repeated
    // calls apart.
    const std::string stem = testing::TempDir() + "/qf_python_" + std::to_string(getpid()) + "_" + std::to_string(calls++);
    const std::string script = stem + ".py";
    const std::string output = stem + ".out";
    std::vector<std::string> files;
    // The script gets the output path first and the input paths after it, which is why the script
    // reads its inputs from sys.argv[2:].
    std::string command = "/usr/bin/python3 " + script + " " + output;
    for (size_t i = 0; i < inputs.size(); i++) {
        files.push_back(stem + "_" + std::to_string(i) + ".in");
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(inputs[i].data()), static_cast<std::streamsize>(inputs[i].size() * sizeof(float)));
        command += " " + files.back();
    }
    // scipy takes a while to load; only the lines that use it wait for it.
    const char* scipy = lines.find("scipy") != std::string::npos ? "import scipy.signal\n" : "";
    std::ofstream(script) << "import sys\n"
                             "import numpy as np\n"
                          << scipy << "inputs = [np.fromfile(p, dtype='<f4') for p in sys.argv[2:]]\n"
                          << lines << "\n"
                          << "np.asarray(out, dtype='<f8').ravel().tofile(sys.argv[1])\n";
    std::vector<double> numbers;
    // A nonzero exit status (python3 or a module missing, or the lines raising) leaves `numbers`
    // empty, so callers get no reference numbers.
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(output, std::ios::binary);
        const std::vector<char> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        // Trailing bytes short of a whole double are dropped by the integer division, so 20 bytes
        // give 2 numbers.
        numbers.resize(bytes.size() / sizeof(double));
        std::memcpy(numbers.data(), bytes.data(), numbers.size() * sizeof(double));
    }
    std::remove(script.c_str());
    std::remove(output.c_str());
    for (const std::string& file : files)
        std::remove(file.c_str());
    return numbers;
}
