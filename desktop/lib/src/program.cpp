/*
 * Assembles and runs the application. It registers plugins and event handlers on a builder, builds
 * the generated context on a thread with an 8 MiB stack, converts that into the framework's
 * context, and starts the event loop. Every failure along the way ends the process instead of
 * returning.
 */
#include "desktop/program.hpp"

#include <iostream>
#include <memory>
#include <optional>

#include "desktop/app_context.hpp"
#include "desktop/dispatch.hpp"
#include "desktop/framework_context.hpp"
#include "desktop/handlers.hpp"
#include "desktop/plugins.hpp"
#include "desktop/prepare_shell.hpp"
#include "desktop/sized_thread.hpp"
#include "framework/app.hpp"
#include "framework/failure.hpp"

namespace desktop {
namespace {

// 8 MiB, i.e. 8 × 1024 × 1024 = 8,388,608 bytes.
constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// Builds the application context on a thread of its own with an 8 MiB stack.
AppContext build_context_on_its_thread() {
    // The context is filled from inside the thread, and it stays empty if the body throws before
    // emplacing.
    std::optional<AppContext> context;
    const AssetTable no_assets;
    const fw::Result<ThreadOutcome> outcome =
        run_on_sized_thread(context_stack_size, "create generated context",
                            [&] { context.emplace(context_thread_body(no_assets)); });
    if (!outcome) {
        fw::fail("unable to create thread with 8MiB stack: " + outcome.error().message);
    }
    // A body that failed, or returned without filling the context, ends the process with exit code
    // 101.
    if (outcome.value() == ThreadOutcome::Failed || !context) {
        std::cerr << "the generated context panicked during creation\n";
        fw::end_process(101);
    }
    return std::move(*context);
}

}  // namespace

int process_entry() {
    return fw::run_main(app_main);
}

void app_main() {
    run();
}

void run() {
    fw::AppBuilder builder;
    register_plugins(builder);
    // Handlers are attached before the context is built, so the builder is complete when build is
    // called.
    builder.invoke_handler(dispatch_command)
        .on_page_load(handle_page_load)
        .setup(prepare_shell)
        .on_window_event(handle_window_event);

    AppContext context = build_context_on_its_thread();

    // The context is moved into the conversion and must not be used afterwards.
    fw::Result<fw::App> app = std::move(builder).build(framework_context(std::move(context)));
    if (!app) {
        fw::fail("error while running chorvo desktop: " + app.error().message);
    }
    app->run();
}

}  // namespace desktop
