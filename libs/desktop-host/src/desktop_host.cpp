#include "zorvek/host/desktop_host.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zorvek/host/admission.hpp"
#include "zorvek/host/bridge_protocol.hpp"
#include "zorvek/host/command_lanes.hpp"
#include "zorvek/host/command_run.hpp"
#include "zorvek/host/content_policy.hpp"
#include "zorvek/host/environment_default.hpp"
#include "zorvek/host/event_listeners.hpp"
#include "zorvek/host/main_loop_queue.hpp"
#include "zorvek/host/page_shim.hpp"
#include "zorvek/host/single_instance.hpp"
#include "zorvek/json/reader.hpp"

namespace zorvek::host {
namespace {

void note(const std::string& text) { std::fprintf(stderr, "desktop host: %s\n", text.c_str()); }

bool is_json(std::string_view text) { return json::parse_document(text).ok(); }

// Drops a GObject reference at the end of a scope.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// The web view as one local page in one window needs it. Composited drawing through GL is off: where
// there is no graphics driver (Xvfb, a virtual machine) it runs on a software GL that held more than half
// of the web process's memory at rest, and a page of panels and forms draws as well without it. The page
// is served from memory and never navigated back to: no resource cache, no back-forward cache.
void configure_for_one_local_page(WebKitWebContext* context, WebKitSettings* settings) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
}

class Host final : public AppHandle {
public:
    Host(const HostConfig& config, const AssetTable& assets, Dispatcher& dispatcher, const HostOptions& options,
         std::optional<InstanceListener> listener)
        : config_(config),
          assets_(assets),
          dispatcher_(dispatcher),
          automation_(options.automation),
          listener_(std::move(listener)),
          token_(make_shim_token()),
          shim_(page_shim_source(token_)) {
        if (config_.content_security_policy) {
            const std::vector<std::string> script_hashes = {csp_script_hash(shim_)};
            page_policy_ = page_policy(*config_.content_security_policy, script_hashes, {});
        }
    }

    ~Host() {
        // Nothing reaches the page any more; then the lanes finish the commands already running.
        queue_.close();
        if (handover_watch_ != 0) {
            g_source_remove(handover_watch_);
        }
        for (const guint id : signal_watches_) {
            g_source_remove(id);
        }
        if (window_ != nullptr) {
            gtk_widget_destroy(window_);
        }
        if (loop_ != nullptr) {
            g_main_loop_unref(loop_);
        }
    }

    // Builds the window and the web view and starts the page's load.
    void open() { build_window(); }

    int run() {
        loop_ = g_main_loop_new(nullptr, FALSE);
        if (listener_) {
            handover_watch_ = g_unix_fd_add(listener_->fd(), G_IO_IN, &Host::on_handover, this);
        }
        for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
            signal_watches_.push_back(g_unix_signal_add(signal_number, &Host::on_stop_signal, this));
        }
        g_main_loop_run(loop_);
        // Hide the window before waiting for commands still running on the lanes.
        if (window_ != nullptr) {
            gtk_widget_destroy(window_);
            window_ = nullptr;
        }
        return exit_status_;
    }

    // AppHandle: any thread.
    void emit(std::string_view event, std::string_view payload_json) override {
        if (!is_json(payload_json)) {
            note("event " + std::string(event) + " dropped: its payload is not JSON");
            return;
        }
        queue_.post([this, event = std::string(event), payload = std::string(payload_json)] {
            deliver_event(event, payload);
        });
    }

    void request_exit(int status) override {
        if (hold_exit_until_reply(status)) {
            return;
        }
        queue_.post([this, status] { quit(status); });
    }

private:
    // ---- window and web view -------------------------------------------------------------------------

    void build_window() {
        WebKitWebContext* context = webkit_web_context_new();
        context_.reset(context);
        webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), &Host::on_scheme_request,
                                               this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
        if (automation_) {
            webkit_web_context_set_automation_allowed(context, TRUE);
            g_signal_connect(context, "automation-started", G_CALLBACK(&Host::on_automation_started), this);
        }

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        WebKitUserScript* script =
            webkit_user_script_new(shim_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        const std::string handler(kInvokeMessageHandler);
        g_signal_connect(content, ("script-message-received::" + handler).c_str(),
                         G_CALLBACK(&Host::on_script_message), this);
        webkit_user_content_manager_register_script_message_handler(content, handler.c_str());

        WebKitSettings* settings = webkit_settings_new();
        configure_for_one_local_page(context, settings);
        webkit_settings_set_enable_developer_extras(settings, config_.developer_tools ? TRUE : FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
        webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             content, "settings", settings, "is-controlled-by-automation",
                                             automation_ ? TRUE : FALSE, nullptr));
        g_object_unref(content);
        g_object_unref(settings);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&Host::on_decide_policy), this);
        g_signal_connect(view_, "create", G_CALLBACK(&Host::on_create), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&Host::on_load_changed), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Host::on_web_process_terminated), this);
        g_signal_connect(view_, "context-menu", G_CALLBACK(&Host::on_context_menu), this);

        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(window_);
        gtk_window_set_title(window, config_.window.title.c_str());
        gtk_window_set_role(window, config_.window.label.c_str());
        gtk_window_set_default_size(window, config_.window.width, config_.window.height);
        GdkGeometry hints{};
        hints.min_width = config_.window.min_width;
        hints.min_height = config_.window.min_height;
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        gtk_window_set_resizable(window, config_.window.resizable ? TRUE : FALSE);
        set_icon(window);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        g_signal_connect(window_, "destroy", G_CALLBACK(&Host::on_window_destroyed), this);

        const std::string start = std::string(kAppPageBase) + config_.window.url;
        webkit_web_view_load_uri(view_, start.c_str());
        gtk_widget_show_all(window_);
        gtk_window_present(window);
    }

    void set_icon(GtkWindow* window) {
        const WindowIcon& icon = config_.icon;
        if (icon.size <= 0 || icon.rgba.size() != static_cast<std::size_t>(icon.size) * icon.size * 4) {
            return;
        }
        GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.size, icon.size, icon.size * 4);
        g_bytes_unref(bytes);
        gtk_window_set_icon(window, pixbuf);
        g_object_unref(pixbuf);
    }

    void present_window() {
        if (window_ == nullptr) {
            return;
        }
        gtk_widget_show(window_);
        gtk_window_deiconify(GTK_WINDOW(window_));
        gtk_window_present(GTK_WINDOW(window_));
    }

    void quit(int status) {
        exit_status_ = status;
        if (loop_ != nullptr) {
            g_main_loop_quit(loop_);
        }
    }

    // ---- the page's scheme ---------------------------------------------------------------------------

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Host*>(data);
        auto served = serve_asset(self->assets_, webkit_uri_scheme_request_get_path(request), self->page_policy_);
        if (!served.ok()) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        const gsize size = served->bytes.size();
        GBytes* bytes = g_bytes_new(served->bytes.data(), size);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
        g_object_unref(stream);
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        if (served->content_security_policy) {
            soup_message_headers_append(headers, "Content-Security-Policy",
                                        served->content_security_policy->c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
    }

    // ---- navigation: the window only ever shows the application's own pages -----------------------------

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            return FALSE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr && is_app_page(uri)) {
            webkit_policy_decision_use(decision);
        } else {
            note(std::string("navigation refused: ") + (uri != nullptr ? uri : "(none)"));
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    // The web view's own menu (back, reload, inspect) has no place in an application window: a reload
    // would start the page afresh under a running operation. Copy and paste stay on the keyboard.
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
        return TRUE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_COMMITTED) {
            // A new document: its callbacks and subscriptions start afresh, and replies meant for the
            // old one must not reach it.
            auto* self = static_cast<Host*>(data);
            self->listeners_.clear();
            ++self->document_generation_;
        }
    }

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
        note("the page's web process ended (reason " + std::to_string(static_cast<int>(reason)) + ")");
    }

    static void on_window_destroyed(GtkWidget*, gpointer data) {
        auto* self = static_cast<Host*>(data);
        self->window_ = nullptr;
        self->view_ = nullptr;
        self->quit(self->exit_status_);
    }

    // ---- invokes -------------------------------------------------------------------------------------

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<Host*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) {
            note("invoke dropped: not a text message");
            return;
        }
        char* text = jsc_value_to_string(value);
        const std::string message_text = text != nullptr ? text : "";
        g_free(text);
        self->handle_invoke(message_text);
    }

    void handle_invoke(const std::string& text) {
        auto parsed = parse_invoke_message(text);
        if (!parsed.ok()) {
            note("invoke dropped: " + parsed.error());
            return;
        }
        InvokeMessage message = std::move(parsed).value();
        const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
        // A message without the shim's secret came from somewhere the shim was not injected (a sub-frame):
        // it has no callbacks of the main frame to answer through.
        if (message.token != token_) {
            note("invoke of " + message.command + " dropped: it did not come from the main frame's shim");
            return;
        }
        const Admission admission =
            admit(message.command, InvokeSource{config_.window.label, uri != nullptr ? uri : "", true});
        switch (admission.route) {
        case Route::Refused:
            reply(message, false, admission.refusal);
            return;
        case Route::EventListen: {
            auto args = parse_listen_args(message.args_json);
            if (!args.ok()) {
                reply(message, false, invalid_args_text(message.command, args.error()));
                return;
            }
            reply(message, true, std::to_string(listeners_.listen(args->event, args->handler)));
            return;
        }
        case Route::EventUnlisten: {
            auto args = parse_unlisten_args(message.args_json);
            if (!args.ok()) {
                reply(message, false, invalid_args_text(message.command, args.error()));
                return;
            }
            listeners_.unlisten(args->event, args->event_id);
            reply(message, true, "null");
            return;
        }
        case Route::LauncherCommand:
            run_command(std::move(message));
            return;
        }
    }

    static std::string invalid_args_text(std::string_view command, std::string_view detail) {
        return "invalid args for command " + std::string(command) + ": " + std::string(detail);
    }

    void run_command(InvokeMessage message) {
        const std::optional<CommandMode> mode = dispatcher_.find(message.command);
        if (!mode) {
            reply(message, false, "Command " + message.command + " not found");
            return;
        }
        const std::uint64_t generation = document_generation_;
        // Numbered here, on the main thread, as the invokes arrive, before any waits on its lane.
        const AskOrder asked = ++asks_;
        auto task = [this, message = std::move(message), generation, asked] {
            run_command_then_reply(
                dispatcher_, message.command, message.args_json, asked, *this,
                [this, &message, generation](CommandReply reply) {
                    queue_.post([this, message, generation, reply = std::move(reply)] {
                        if (generation == document_generation_) {
                            run_in_page(reply_script(message, reply.ok, reply.text));
                        }
                    });
                },
                [this](int status) { queue_.post([this, status] { quit(status); }); });
        };
        switch (*mode) {
        case CommandMode::Serial:
            serial_lane_.post(std::move(task));
            break;
        case CommandMode::Immediate:
            immediate_lane_.post(std::move(task));
            break;
        case CommandMode::OwnThread:
            task_threads_.start(std::move(task));
            break;
        }
    }

    // Answers through the queue, so the reply keeps its place after events already on their way.
    void reply(const InvokeMessage& message, bool ok, std::string text) {
        queue_.post([this, script = reply_script(message, ok, text)] { run_in_page(script); });
    }

    void deliver_event(const std::string& event, const std::string& payload) {
        for (const EventListeners::Listener& listener : listeners_.listeners_of(event)) {
            run_in_page(event_script(listener.handler, event, listener.event_id, payload));
        }
    }

    void run_in_page(const std::string& script) {
        if (view_ != nullptr) {
            webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }
    }

    // ---- single instance, signals, automation ----------------------------------------------------------

    static gboolean on_handover(gint, GIOCondition, gpointer data) {
        auto* self = static_cast<Host*>(data);
        if (self->listener_->accept_handover()) {
            self->present_window();
        }
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_stop_signal(gpointer data) {
        static_cast<Host*>(data)->quit(0);
        return G_SOURCE_CONTINUE;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* self = static_cast<Host*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, self->config_.product_name.c_str());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(&Host::on_automation_create_web_view), self);
    }

    // The automation session drives the one window there is.
    static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
        return static_cast<Host*>(data)->view_;
    }

    const HostConfig& config_;
    const AssetTable& assets_;
    Dispatcher& dispatcher_;
    const bool automation_;
    std::optional<InstanceListener> listener_;
    const std::string token_;
    const std::string shim_;
    std::optional<std::string> page_policy_;

    // Main thread only.
    GObjectPtr<WebKitWebContext> context_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GMainLoop* loop_ = nullptr;
    guint handover_watch_ = 0;
    std::vector<guint> signal_watches_;
    EventListeners listeners_;
    std::uint64_t document_generation_ = 0;
    // The page's command invokes so far (main thread only).
    AskOrder asks_ = 0;
    int exit_status_ = 0;

    // Declared last: destroyed first, so the lanes end before anything their commands use.
    MainLoopQueue queue_;
    TaskThreads task_threads_;
    SerialLane immediate_lane_;
    SerialLane serial_lane_;
};

}  // namespace

zorvek::Result<int, std::string> run_desktop_host(const HostConfig& config, const AssetTable& assets,
                                                  Dispatcher& dispatcher, const HostOptions& options) {
    InstanceClaim claim = claim_single_instance(config.identifier, instance_runtime_dir(config.identifier), options.handover);
    if (claim.role == InstanceRole::HandedOver) {
        return 0;
    }
    if (!claim.note.empty()) {
        note(claim.note);
    }
    g_set_prgname(config.identifier.c_str());
    g_set_application_name(config.product_name.c_str());
    // Nothing in the window draws with GL (see configure_for_one_local_page), yet by default GTK prepares
    // GL for its windows as it opens the display, and WebKit sets up GL to share the page's drawn buffers
    // while it creates its context, before the web process starts: without a graphics driver each loads
    // a software GL and its compiler on the way to the first paint. With these, GTK leaves its GL out and
    // WebKit sets up its own only once the web process is starting (which inherits both and leaves out
    // GTK's GL as well). Both are read by the end of open(); programs the launcher starts later (the
    // game) do not inherit them.
    std::optional<EnvironmentDefault> no_gtk_gl(std::in_place, "GDK_GL", "disable");
    std::optional<EnvironmentDefault> no_gl_buffer_sharing(std::in_place, "WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    if (!gtk_init_check(nullptr, nullptr)) {
        return zorvek::fail(std::string("cannot open the display"));
    }
    Host host(config, assets, dispatcher, options, std::move(claim.listener));
    host.open();
    no_gl_buffer_sharing.reset();
    no_gtk_gl.reset();
    return host.run();
}

}  // namespace zorvek::host
