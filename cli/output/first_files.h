// How the summaries of many files name them: the count, and the paths of the
// first few with how many more, so that over thousands of files a group
// stays a few lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvalin {

class FirstFiles {
public:
    static constexpr size_t Shown = 3;

    void add(const std::string& path) {
        ++count_;
        if (first_.size() < Shown) first_.push_back(path);
    }
    uint64_t count() const { return count_; }

    // A line each after indent, and "and N more" for the rest.
    std::string text(const std::string& indent) const {
        std::string text;
        for (const std::string& path : first_) text += indent + path + "\n";
        if (count_ > first_.size())
            text += indent + "and " + std::to_string(count_ - first_.size()) + " more\n";
        return text;
    }

private:
    uint64_t count_ = 0;
    std::vector<std::string> first_;
};

}  // namespace corvalin
