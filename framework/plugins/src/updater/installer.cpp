/*
 * Recognises an update package by its leading bytes and builds command lines for NSIS installers
 * and msiexec. nsis_arguments and msi_arguments turn an install mode, the program's own arguments
 * and extra installer arguments into one list. Program arguments are quoted by quote_nsis_argument
 * or quote_msi_property_argument, while installer arguments are passed as they stand.
 * join_parameters joins such a list into one string, and shell_execute_failure_text turns a
 * ShellExecuteW result into a message.
 */
#include "installer.hpp"

#include <algorithm>
#include <array>

namespace fw::updater {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

PackageKind package_kind(std::span<const std::uint8_t> package) {
    // A package shorter than a prefix never matches it, so an empty package is Unknown.
    if (starts_with(package, {0x50, 0x4B, 0x03, 0x04}) || starts_with(package, {0x50, 0x4B, 0x05, 0x06}) ||
        starts_with(package, {0x50, 0x4B, 0x07, 0x08}) ||
        starts_with(package, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04})) {
        return PackageKind::Zip;
    }
    if (starts_with(package, {0x4D, 0x5A})) {
        return PackageKind::Nsis;
    }
    if (starts_with(package, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) {
        return PackageKind::Msi;
    }
    return PackageKind::Unknown;
}

std::string quote_nsis_argument(std::string_view argument) {
    const bool wrap = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
    std::string out;
    if (wrap) {
        out += '"';
    }
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            if (c == '"') {
                out.append(backslashes + 1, '\\');
            }
            backslashes = 0;
        }
        out += c;
    }
    if (wrap) {
        out.append(backslashes, '\\');
        out += '"';
    }
    return out;
}

std::string quote_msi_property_argument(std::string_view argument) {
    if (argument.empty()) {
        return "\"\"\"\"";
    }
    // Text without a blank or quote is returned unchanged. Otherwise each quote becomes four
    // quotes, and the result is wrapped in doubled quotes, since it sits inside the quoted
    // LAUNCHAPPARGS value.
    if (argument.find_first_of(" \"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string escaped;
    for (const char c : argument) {
        if (c == '"') {
            escaped += "\"\"\"\"";
        } else {
            escaped += c;
        }
    }
    const std::size_t equals = escaped.find('=');
    // For an option such as --name=a b, only the value after the first '=' is wrapped, giving
    // --name=""a b"".
    if (escaped.front() == '-' && equals != std::string::npos) {
        return escaped.substr(0, equals + 1) + "\"\"" + escaped.substr(equals + 1) + "\"\"";
    }
    return "\"\"" + escaped + "\"\"";
}

std::vector<std::string> nsis_arguments(InstallMode mode, const std::vector<std::string>& program_args,
                                        const std::vector<std::string>& installer_args) {
    std::vector<std::string> arguments;
    // BasicUi adds no mode flag and no /R. For example, Quiet with program argument "a b" and
    // installer argument /D gives /S /UPDATE /R /ARGS "a b" /D.
    if (mode == InstallMode::Passive) {
        arguments.emplace_back("/P");
    } else if (mode == InstallMode::Quiet) {
        arguments.emplace_back("/S");
    }
    arguments.emplace_back("/UPDATE");
    if (mode != InstallMode::BasicUi) {
        arguments.emplace_back("/R");
    }
    arguments.emplace_back("/ARGS");
    for (const std::string& argument : program_args) {
        arguments.push_back(quote_nsis_argument(argument));
    }
    // Installer arguments follow the program's arguments after /ARGS and are not quoted.
    arguments.insert(arguments.end(), installer_args.begin(), installer_args.end());
    return arguments;
}

std::vector<std::string> msi_arguments(const std::string& package_path, InstallMode mode,
                                       const std::vector<std::string>& program_args,
                                       const std::vector<std::string>& installer_args) {
    // The path is quoted: the temporary folder and the product name may hold blanks.
    std::vector<std::string> arguments{"/i", "\"" + package_path + "\""};
    // A mode outside these three cases adds no flag.
    switch (mode) {
        case InstallMode::Passive:
            arguments.emplace_back("/passive");
            break;
        case InstallMode::Quiet:
            arguments.emplace_back("/quiet");
            break;
        case InstallMode::BasicUi:
            arguments.emplace_back("/qb+");
            break;
    }
    arguments.emplace_back("/promptrestart");
    arguments.insert(arguments.end(), installer_args.begin(), installer_args.end());
    arguments.emplace_back("AUTOLAUNCHAPP=True");
    // With no program arguments, this is LAUNCHAPPARGS="".
    std::string launch_args = "LAUNCHAPPARGS=\"";
    for (std::size_t i = 0; i < program_args.size(); ++i) {
        if (i > 0) {
            launch_args += ' ';
        }
        launch_args += quote_msi_property_argument(program_args[i]);
    }
    launch_args += '"';
    arguments.push_back(std::move(launch_args));
    return arguments;
}

std::string msiexec_program(const std::optional<std::string>& systemroot) {
    if (!systemroot) {
        return "msiexec.exe";
    }
    // For example, C:\Windows gives C:\Windows\System32\msiexec.exe. Without a value, the bare
    // name is returned.
    return *systemroot + "\\System32\\msiexec.exe";
}

// Adds no quoting of its own, so each argument must already be quoted. An empty list gives an
// empty string.
std::string join_parameters(const std::vector<std::string>& arguments) {
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            joined += ' ';
        }
        joined += arguments[i];
    }
    return joined;
}

std::string shell_execute_failure_text(std::intptr_t result, const std::function<std::string(int)>& os_text) {
    switch (result) {
        case 0:
            return "the system is out of memory or resources";
        case 2:
        case 3:
        case 5:
        case 8:
        case 11:
            // These codes take their text from os_text. Codes without a case, including any above
            // 32, get the generic message with the number.
            return os_text(static_cast<int>(result));
        case 26:
            return "a sharing violation occurred";
        case 27:
        case 31:
            return "no application is associated with the installer";
        case 28:
        case 29:
        case 30:
            return "the DDE transaction failed";
        case 32:
            return "the specified DLL was not found";
        default:
            return "ShellExecuteW failed with code " + std::to_string(result);
    }
}

}  // namespace fw::updater
