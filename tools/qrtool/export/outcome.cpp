/*
 * Writes a text file whole or not at all, and turns a failed write into an Outcome with the
 * system's reason.
 */
#include "export/outcome.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace qrexport {

Outcome write_text(const std::filesystem::path& out, std::string_view text)
{
    {
        std::ofstream f(out, std::ios::binary | std::ios::trunc);
        if (f) f.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (f.flush()) return Outcome::written();
    }
    return write_failed(out);
}

Outcome write_failed(const std::filesystem::path& out)
{
    // Read first, since remove() may change errno.
    const std::string why = std::strerror(errno);
    std::error_code ec;
    std::filesystem::remove(out, ec);
    return Outcome::failed("cannot write " + out.string() + ": " + why);
}

}  // namespace qrexport
