/*
 * Writes a downloaded update package to a new temporary folder and starts it as an installer. The
 * package kind decides the path. A zip is unpacked and its first top-level .exe or .msi is used;
 * an .exe or .msi package is written as it is. An NSIS installer is run directly and an MSI
 * through msiexec, each given the app's own arguments and the configured installer arguments. Once
 * the launch succeeds, the process ends.
 */
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "../installer.hpp"
#include "../zip_archive.hpp"
#include "framework/failure.hpp"
#include "framework/process_arguments.hpp"
#include "framework/wide_text.hpp"
#include "windows_text.hpp"

namespace fw::updater {
namespace {

namespace fs = std::filesystem;

// This caps the sum of the recorded sizes of the zip entries that are unpacked.
constexpr std::size_t max_unpacked_size = 512 * 1024 * 1024;

Error os_error(const std::error_code& error, const std::string& what) {
    return Error{what + ": " + error.message() + " (os error " + std::to_string(error.value()) + ")"};
}

// A new folder of our own in the system's temporary folder.
Result<fs::path> new_temporary_folder(const std::string& product_name) {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) {
        return os_error(error, "no temporary folder");
    }
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[20];
        // Two random values are written as 16 hex digits; with the terminator they fit the 20
        // characters.
        std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
        const fs::path folder = base / to_wide(product_name + "-update-" + suffix);
        // create_directory returns false without an error when the folder already exists, so a
        // name clash just draws a new suffix. Any other failure stops at once, and 16 clashes in a
        // row give up.
        if (fs::create_directory(folder, error)) {
            return folder;
        }
        if (error) {
            return os_error(error, "cannot create " + to_utf8(folder.wstring()));
        }
    }
    return Error{"cannot create a new temporary folder"};
}

Status write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // close() flushes the stream, so testing after it also catches write errors that appear only
    // at the flush.
    if (!out) {
        const DWORD code = GetLastError();
        return Error{"cannot write " + to_utf8(path.wstring()) + ": " + system_error_text(code)};
    }
    return ok();
}

struct Installer {
    fs::path path;
    PackageKind kind = PackageKind::Unknown;
};

// The first top-level .exe or .msi of the unpacked archive, in the order the folder lists them.
Result<Installer> find_installer(const fs::path& folder) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error)) {
            continue;
        }
        // Only the top level is listed, and the extension comparison is case-sensitive, so
        // "SETUP.EXE" is not found.
        const std::wstring extension = entry.path().extension().wstring();
        if (extension == L".exe") {
            return Installer{entry.path(), PackageKind::Nsis};
        }
        if (extension == L".msi") {
            return Installer{entry.path(), PackageKind::Msi};
        }
    }
    if (error) {
        return os_error(error, "cannot list " + to_utf8(folder.wstring()));
    }
    return Error{"binary for the current target not found in the archive"};
}

Result<Installer> write_installer(const HandOff& hand_off, PackageKind kind) {
    Result<fs::path> folder = new_temporary_folder(hand_off.product_name);
    if (!folder) {
        return folder.error();
    }
    if (kind == PackageKind::Zip) {
        if (Status unpacked = unpack_zip(hand_off.package, *folder, max_unpacked_size); !unpacked) {
            return unpacked.error();
        }
        return find_installer(*folder);
    }
    // Example: product "App" with an MSI package gives "App-installer.msi".
    const std::string name =
        hand_off.product_name + (kind == PackageKind::Msi ? "-installer.msi" : "-installer.exe");
    Installer installer{*folder / to_wide(name), kind};
    if (Status written = write_file(installer.path, hand_off.package); !written) {
        return written.error();
    }
    return installer;
}

std::optional<std::string> environment(const wchar_t* name) {
    // With no buffer the call returns the size including the terminating null. The second call
    // returns the length without it, which the resize trims. Zero is taken as unset.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return to_utf8(value);
}

}  // namespace

Status hand_off_to_installer(const HandOff& hand_off) {
    const PackageKind kind = package_kind(hand_off.package);
    if (kind == PackageKind::Unknown) {
        return Error{"invalid updater binary format"};
    }
    Result<Installer> installer = write_installer(hand_off, kind);
    if (!installer) {
        return installer.error();
    }

    // Cleanup runs once the installer file is in place and before the launch.
    hand_off.app.cleanup_before_exit();

    std::vector<std::string> program_args = process_arguments();
    if (!program_args.empty()) {
        // The first argument is dropped; the rest are passed on to the installer.
        program_args.erase(program_args.begin());
    }
    std::string program;
    std::string parameters;
    if (installer->kind == PackageKind::Nsis) {
        program = to_utf8(installer->path.wstring());
        parameters = join_parameters(nsis_arguments(hand_off.mode, program_args, hand_off.installer_args));
    } else {
        program = msiexec_program(environment(L"SYSTEMROOT"));
        parameters = join_parameters(msi_arguments(to_utf8(installer->path.wstring()), hand_off.mode,
                                                   program_args, hand_off.installer_args));
    }
    const auto result = reinterpret_cast<std::intptr_t>(ShellExecuteW(
        nullptr, L"open", to_wide(program).c_str(), to_wide(parameters).c_str(), nullptr, SW_SHOW));
    // ShellExecuteW reports success as a value above 32. The process then ends with code 0 and
    // never returns here.
    if (result > 32) {
        end_process(0);
    }
    return Error{shell_execute_failure_text(
        result, [](int code) { return system_error_text(static_cast<DWORD>(code)); })};
}

}  // namespace fw::updater
