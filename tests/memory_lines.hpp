// The program's writer, its buffer ending `buffer_ends_at` bytes (less than a buffer) into the
// lines: a filler line before them takes up the rest. Into a memory file of its own, or into the
// caller's `descriptor`, whose bytes the caller gathers.
#pragma once

#include "line_writer.hpp"

#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// A memory file that cannot grow past its size: a writer that runs away fails there with an error,
// instead of filling the machine's memory. -1 where it cannot be made, which fails every write.
inline int capped_memory_file() {
    // Nearly 8 times the most a test writes: the fuzzer's longest token (-max_len), one byte.
    constexpr off_t cap = off_t{256} << 20;
    const int file = ::memfd_create("lines", MFD_ALLOW_SEALING);
    if (::ftruncate(file, cap) != 0 ||
        ::fcntl(file, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK) != 0) {
        ::close(file);
        return -1;
    }
    return file;
}

class memory_lines {
  public:
    memory_lines(line_layout* layout, std::size_t buffer_ends_at, int descriptor = -1)
        : file_{descriptor < 0 ? capped_memory_file() : -1},
          output_{descriptor < 0 ? file_ : descriptor, layout}, filler_{line_writer::write_size -
                                                                        1 - buffer_ends_at} {
        static const std::string filler(line_writer::write_size + short_piece, 'f');
        output_.write_lines([&](line_writer::sink& lines) {
            lines(std::string_view{filler}.substr(0, filler_));
            return 0;
        });
    }
    ~memory_lines() {
        if (file_ >= 0) {
            ::close(file_);
        }
    }

    line_writer& output() { return output_; }

    // The lines written after the filler, once flushed; none where a write or the reading failed.
    // The file's size is its cap: its offset says how much was written.
    std::optional<std::string> lines() {
        output_.flush();
        const auto written = static_cast<std::size_t>(::lseek(file_, 0, SEEK_CUR));
        if (output_.error_number() != 0 || written <= filler_) {
            return std::nullopt;
        }
        std::string lines(written - filler_ - 1, '\0');
        if (::pread(file_, lines.data(), lines.size(), static_cast<off_t>(filler_ + 1)) !=
            static_cast<ssize_t>(lines.size())) {
            return std::nullopt;
        }
        return lines;
    }

    // The same, from all that the caller gathered from its descriptor after a flush.
    std::optional<std::string> lines_in(std::string_view gathered) const {
        if (output_.error_number() != 0 || gathered.size() <= filler_) {
            return std::nullopt;
        }
        return std::string{gathered.substr(filler_ + 1)};
    }

  private:
    int file_; // -1 where the lines go to the caller's descriptor
    line_writer output_;
    std::size_t filler_;
};
