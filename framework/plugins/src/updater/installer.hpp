#pragma once

// The hand-off of a verified package to its installer: the kinds of package, the installers' argument lists
// and their quoting (portable, installer.cpp), and the platform's start of the installer (linux/, win32/).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/plugins/updater.hpp"
#include "framework/unit.hpp"

namespace fw::updater {

enum class PackageKind { Zip, Nsis, Msi, Unknown };

// Told apart by the package's first bytes.
PackageKind package_kind(std::span<const std::uint8_t> package);

// An argument for the NSIS installer's command line.
std::string quote_nsis_argument(std::string_view argument);
// An argument inside the MSI property LAUNCHAPPARGS="...".
std::string quote_msi_property_argument(std::string_view argument);

// The installers' arguments, in order. program_args are the desktop program's arguments after its path.
std::vector<std::string> nsis_arguments(InstallMode mode, const std::vector<std::string>& program_args,
                                        const std::vector<std::string>& installer_args);
std::vector<std::string> msi_arguments(const std::string& package_path, InstallMode mode,
                                       const std::vector<std::string>& program_args,
                                       const std::vector<std::string>& installer_args);
// "<systemroot>\System32\msiexec.exe", or "msiexec.exe" without a system root.
std::string msiexec_program(const std::optional<std::string>& systemroot);
std::string join_parameters(const std::vector<std::string>& arguments);

// The text for a failed ShellExecuteW result (below 33); os_text gives the system's text of an error code.
std::string shell_execute_failure_text(std::intptr_t result, const std::function<std::string(int)>& os_text);

struct HandOff {
    std::span<const std::uint8_t> package;
    InstallMode mode = InstallMode::Passive;
    std::vector<std::string> installer_args;
    std::string product_name;
    AppHandle app;
};

// Writes the package where its installer can read it, runs the application's clean-up step for an exit and
// starts the installer; on success the process ends with exit code 0. Returns only on failure.
Status hand_off_to_installer(const HandOff& hand_off);

}  // namespace fw::updater
