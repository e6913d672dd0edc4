#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

/** The bytes in lower-case hex pairs separated by blanks: "90 3c 64". */
inline std::string hexBytes(const uint8_t* bytes, int32_t length)
{
    std::string text;
    for (int32_t i = 0; i < length; i++) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        if (!text.empty())
            text += ' ';
        text += pair;
    }
    return text;
}

/**
 * What python3-mido makes of each message (given as hex bytes): one line per message, its
 * text form, or "error: ..." when mido refuses it. Empty when python3 or mido cannot be run.
 */
inline std::vector<std::string> midoReadings(const std::vector<std::string>& messages)
{
    // Named per process: ctest runs tests side by side.
    const std::string tag = std::to_string(getpid());
    std::string input = testing::TempDir() + "/qf_mido_messages_" + tag + ".txt";
    std::string script = testing::TempDir() + "/qf_mido_check_" + tag + ".py";
    {
        FILE* out = std::fopen(input.c_str(), "w");
        for (const std::string& message : messages)
            std::fprintf(out, "%s\n", message.c_str());
        std::fclose(out);
        FILE* code = std::fopen(script.c_str(), "w");
        std::fputs("import sys, mido\n"
                   "for line in open(sys.argv[1]):\n"
                   "    try:\n"
                   "        message = mido.Message.from_bytes(bytes.fromhex(line.strip()))\n"
                   "        print(str(message))\n"
                   "    except Exception as e:\n"
                   "        print('error: %s' % e)\n",
                   code);
        std::fclose(code);
    }
    std::vector<std::string> lines;
    std::string command = "/usr/bin/python3 " + script + " " + input + " 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            lines.push_back(text);
        }
        pclose(pipe);
    }
    std::remove(input.c_str());
    std::remove(script.c_str());
    return lines.size() == messages.size() ? lines : std::vector<std::string> {};
}
