// Asks the Wayland compositor for an xdg-activation token, as a launcher
// does before it starts a program, and prints it on one line. Status 1,
// with the reason on standard error, if there is no compositor or it does
// not offer xdg-activation.

#include "platform/runtime/ApplicationId.h"
#include "xdg-activation-v1-client-protocol.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <wayland-client.h>

namespace {

struct State {
    xdg_activation_v1* activation = nullptr;
    std::string token;
    bool done = false;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t /*version*/)
{
    auto* state = static_cast<State*>(data);
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        state->activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
}

void globalRemove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

void tokenDone(void* data, xdg_activation_token_v1* /*token*/, const char* token)
{
    auto* state = static_cast<State*>(data);
    state->token = token;
    state->done = true;
}

int fail(const char* reason)
{
    std::fprintf(stderr, "activation token: %s\n", reason);
    return 1;
}

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return fail("no Wayland compositor answers");
    }
    State state;
    const wl_registry_listener registryListener{&global, &globalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &state);
    wl_display_roundtrip(display);
    if (state.activation == nullptr) {
        wl_display_disconnect(display);
        return fail("the compositor offers no xdg_activation_v1");
    }
    const xdg_activation_token_v1_listener tokenListener{&tokenDone};
    xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(state.activation);
    xdg_activation_token_v1_add_listener(token, &tokenListener, &state);
    xdg_activation_token_v1_set_app_id(token, tavvik::ApplicationId::name);
    xdg_activation_token_v1_commit(token);
    while (!state.done && wl_display_dispatch(display) != -1) {
    }
    xdg_activation_token_v1_destroy(token);
    xdg_activation_v1_destroy(state.activation);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!state.done) {
        return fail("the compositor gave no token");
    }
    std::printf("%s\n", state.token.c_str());
    return 0;
}
