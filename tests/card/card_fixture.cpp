/*
 * Sets up the simulated unit for card tests and gives them a host-side view of the card. Tests
 * name files by the unit's own card paths; host() maps each one into the sandbox below root_, and
 * the file helpers go through it. dots_kb() instead asks the unit's own stat. The two console
 * parsers turn captured output into values that tests can compare. A derived class must set
 * card_bytes_ and write_protected_ before configure() copies them into the options.
 */
#include "card_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sys/stat.h>

#include "plat/plat.h"
#include "vorn.h"

namespace cardtest {

namespace fs = std::filesystem;

void CardFixture::SetUp()
{
    SimFixture::SetUp();
    system_clear();
    flagWriteError = 0;
}

void CardFixture::configure(sim::UnitOptions& options)
{
    options.card.size_bytes = card_bytes_;
    options.card.write_protected = write_protected_;
}

fs::path CardFixture::host(std::string_view card_path) const
{
    constexpr std::string_view kCard = "/mnt/mmc";
    EXPECT_TRUE(card_path.starts_with(kCard)) << card_path;
    // Leading slashes have to go, because joining an absolute path with / would discard root_ and
    // "card". For example "/mnt/mmc/data" leaves "/data", then "data".
    std::string_view rest = card_path.substr(kCard.size());
    while (rest.starts_with("/")) rest.remove_prefix(1);
    return root_ / "card" / rest;
}

void CardFixture::make_file(std::string_view card_path, uint64_t size) const
{
    const fs::path file = host(card_path);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc).close();
    // resize_file needs an existing file, hence the empty one made first; the added length reads
    // as zeros.
    fs::resize_file(file, size);
}

void CardFixture::write_bytes(std::string_view card_path, const std::vector<uint8_t>& bytes) const
{
    const fs::path file = host(card_path);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> CardFixture::read_bytes(std::string_view card_path) const
{
    std::ifstream in(host(card_path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> CardFixture::names_in(std::string_view card_dir) const
{
    std::vector<std::string> names;
    // directory_iterator skips "." and "..", so an empty folder gives an empty list; a missing one
    // throws.
    for (const auto& e : fs::directory_iterator(host(card_dir))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t CardFixture::dots_kb(std::string_view card_dir) const
{
    // As the unit sees them: an entry whose size cannot be read counts nothing.
    uint32_t sum = 0;
    for (const char* dots : {"/.", "/.."}) {
        struct stat st {};
        // Each entry is divided before it is added, so 4096 bytes count as 4.
        if (plat::stat((std::string(card_dir) + dots).c_str(), &st) == 0) sum += static_cast<uint32_t>(st.st_size / 1000);
    }
    return sum;
}

std::vector<DiskSpaceLine> disk_space_lines(const std::string& console)
{
    static const std::regex line(R"(Disk Space: Occupy= *(\d+)\t\tLimit= *(\d+)\n)");
    std::vector<DiskSpaceLine> out;
    for (auto it = std::sregex_iterator(console.begin(), console.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back({static_cast<uint32_t>(std::stoul((*it)[1])), static_cast<uint32_t>(std::stoul((*it)[2]))});
    return out;
}

std::vector<std::string> removed_files(const std::string& console)
{
    static const std::regex line(R"(Remove file (\S+) \(size=)");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(console.begin(), console.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

}  // namespace cardtest
