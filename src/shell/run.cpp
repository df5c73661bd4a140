#include "shell/run.hpp"

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "api/api_client.hpp"
#include "lib/app_state.hpp"
#include "shell/command_table.hpp"
#include "shell/host_adapters.hpp"
#include "lib/dispatcher.hpp"
#include "shell/sanitizer_defaults.hpp"
#include "shell/setup_app.hpp"
#include "lib/startup.hpp"
#include "platform/host/assets.hpp"
#include "platform/host/context.hpp"
#include "platform/host/dialogs.hpp"
#include "platform/host/host.hpp"
#include "platform/host/start_fault.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/instance.hpp"
#include "platform/runtime/process.hpp"
#include "platform/update/updater.hpp"
#include "upload/rules.hpp"

namespace fennick::lib {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  std::expected<host::AppContext, std::string> result = std::unexpected(std::string("not built"));
};

void* context_thread_body(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->result = host::generated_context(host::embedded_web_assets());
  return nullptr;
}

// Built on a thread of its own with a large stack, as the configuration's
// parser may recurse deeply; the main thread waits for it.
std::shared_ptr<const host::AppContext> build_context() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread_body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  pthread_setname_np(thread, "gen-config");
  pthread_join(thread, nullptr);
  if (!job.result) fatal("the generated configuration failed during creation: " + job.result.error());
  return std::make_shared<const host::AppContext>(std::move(*job.result));
}

std::vector<std::string> command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// `program` is the program's path as it was at start: after an update
// replaced the file there, /proc/self/exe still names the old, unlinked one.
[[noreturn]] void relaunch(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  fatal("restart failed: cannot run the program again");
}

host::InvokeHandler invoke_with(Dispatcher& dispatcher) {
  return [&dispatcher](std::string cmd, nlohmann::json args, std::string webview,
                       host::BridgeReply reply) {
    // The page reads text: the dispatcher writes a tree to text once and
    // hands a command's own text on as it is.
    return dispatcher.invoke_handler(
        Invocation{std::move(cmd), Payload{std::move(args)}, std::move(webview), nullptr, std::move(reply)});
  };
}

// Once the event loop has returned, on the UI thread. The loop still turns
// while commands finish, so one that waits on the window can end.
void shut_down(Dispatcher& dispatcher, WindowLink& link, std::chrono::milliseconds task_wait) {
  dispatcher.stop_accepting();
  if (auto state = dispatcher.state()) state->stop_hooks.run_all();
  bool idle = dispatcher.wait_idle(task_wait, [] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  });
  if (!idle) FNK_WARN(log::kLib, "shutdown: commands still running after {} ms", task_wait.count());
  // From here on nothing below reaches the window: events are dropped and
  // calls on it fail.
  link.close();
  dispatcher.set_app(nullptr);
  dispatcher.manage(nullptr);
}

// How long a second start waits for the first copy to answer.
constexpr std::chrono::milliseconds kPresentBound{3000};

// Says so in a window of its own when the first copy could not be asked; a
// desktop launcher shows no stderr.
void say_already_running(bool automation) {
  const std::string text = "Fennick Desktop is already running with this data folder; this copy ends.";
  std::fprintf(stderr, "fennick-desktop: %s\n", text.c_str());
  if (!automation) host::show_notice("Fennick Desktop", text);
}

// The exit status of a start that a fault ended, after its window.
constexpr int kStartFailed = 101;

// The folder, or its lock file, cannot be ours: nothing was changed.
host::StartFault data_folder_fault(const runtime::InstanceLock::Refused& refused) {
  return {"Fennick Desktop cannot use its data folder.", refused.text,
          "Make sure " + refused.where.string() +
              " is a folder or file of yours that you can write to, and not a link (move it away if it is not), "
              "then start Fennick Desktop again."};
}

host::StartFault catalog_fault(const std::string& why) {
  return {"Fennick Desktop cannot open its catalog.", why,
          "Make sure the catalog is a file of yours that you can read and write, and that no other program has it "
          "open, then start Fennick Desktop again. Nothing in it was changed."};
}

// Another copy holds the data folder: have it show its window and end
// without touching the catalog. Any other refusal is a fault said in a window.
int defer_to_first_copy(const std::filesystem::path& data_dir, const runtime::InstanceLock::Refused& refused,
                        bool automation) {
  if (!refused.held) {
    FNK_ERROR(log::kLib, "cannot lock the data folder: {}", refused.text);
    host::show_start_fault(data_folder_fault(refused));
    return kStartFailed;
  }
  if (runtime::ask_to_present(runtime::instance_socket_path(data_dir), kPresentBound)) {
    FNK_INFO(log::kLib, "already running: the first copy shows its window");
    return 0;
  }
  FNK_WARN(log::kLib, "already running, and the first copy did not answer");
  say_already_running(automation);
  return 0;
}

}  // namespace

void fatal(const std::string& message) {
  std::fprintf(stderr, "fennick-desktop: %s\n", message.c_str());
  std::exit(101);
}

int run(const RunOptions& run_options) {
  // First, while this is the only thread: a disposition set later would
  // race threads already started.
  runtime::set_process_defaults();
  install_logging();
  write_startup_line();
  Dispatcher dispatcher(all_commands());
  auto context = build_context();

  auto args = command_line();
  const bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  // A program started by a test driver ends with the driver: left running, it
  // would hold the test's output open and keep the test run waiting for ever.
  if (automation && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() == 1)) std::_Exit(1);
  auto program = update::running_program();
  auto data_dir = std::filesystem::path(g_get_user_data_dir()) / context->identifier;
  // Taken before the catalog is opened or its jobs recovered, and held until
  // the program ends: a second copy would turn this one's running jobs back
  // into pending ones and send them again.
  auto instance = runtime::InstanceLock::take(data_dir);
  if (!instance) return defer_to_first_copy(data_dir, instance.error(), automation);
  auto prepared = prepare_setup(data_dir);
  if (!gtk_init_check(nullptr, nullptr)) fatal("running the application failed: cannot open the display");
  host::HostOptions options;
  options.context = context;
  options.data_dir = data_dir;
  options.cache_dir = std::filesystem::path(g_get_user_cache_dir()) / context->identifier;
  options.automation = automation;
  options.invoke = invoke_with(dispatcher);
  options.site_base = api::site_base_url();
  options.api_base = api::api_base_url();
  // The Settings screen shows the upload engine's own figure.
  options.page_globals["__FENNICK_UPLOAD_CONCURRENCY__"] = upload::upload_concurrency();
  // ... and the service it talks to, which a setting may point elsewhere.
  options.page_globals["__FENNICK_API_BASE__"] = options.api_base;
#if FENNICK_DEV_BUILD
  options.start_url = context->dev_url;
#endif
  bool restart = false;
  int status = 0;
  {
    host::Host host(std::move(options));
    host.open_main_window();
    auto link = std::make_shared<WindowLink>(host);
    auto listener = runtime::PresentListener::start(runtime::instance_socket_path(data_dir),
                                                    [&host, after = run_options.after_present] { host.present(after); });
    if (!listener) FNK_WARN(log::kLib, "a second start cannot reach this copy: {}", listener.error());
    dispatcher.set_app(shell_app_handle(link, host.options().data_dir));
    struct Setup {
      host::Host* host;
      Dispatcher* dispatcher;
      std::shared_ptr<WindowLink> link;
      const RunOptions* options;
      std::future<SetupInputs>* prepared;
      int* status;
      guint source = 0;
    } setup{&host, &dispatcher, link, &run_options, &prepared, &status};
    setup.source = g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<Setup*>(data);
          s->source = 0;
          SetupInputs inputs = s->prepared->get();
          std::optional<host::StartFault> fault;
          if (!inputs.catalog) {
            fault = catalog_fault(inputs.catalog.error());
          } else if (auto done = setup_app(*s->host, *s->dispatcher, s->link, std::move(inputs)); !done) {
            fault = host::StartFault{"Fennick Desktop could not start.", done.error(),
                                     "Start Fennick Desktop again; should this come back, report it with this text."};
          }
          if (fault) {
            FNK_ERROR(log::kLib, "start failed: {} {}", fault->headline, fault->detail);
            // Only the fault shows; the loop ends once it is read.
            if (GtkWindow* window = s->host->window()) gtk_widget_hide(GTK_WIDGET(window));
            host::show_start_fault(*fault);
            *s->status = kStartFailed;
            s->host->quit();
            return G_SOURCE_REMOVE;
          }
          if (s->options->after_setup) s->options->after_setup(*s->host, *s->dispatcher);
          return G_SOURCE_REMOVE;
        },
        &setup, nullptr);
    host.run();
    // A loop that ended before the setup hook ran: it must not run while shutting down.
    if (setup.source != 0) g_source_remove(setup.source);
    restart = host.restart_requested();
    shut_down(dispatcher, *link, run_options.task_wait);
  }
  if (restart) relaunch(program ? program->string() : "/proc/self/exe", args);
  return status;
}

}  // namespace fennick::lib
