#include "platform/AlertSound.h"

#include <QGuiApplication>
#include <canberra.h>
#include <cstdint>

namespace {

// Every sound of the context carries this id, by which the next one stops it.
constexpr std::uint32_t SoundId = 1;

} // namespace

void TAlertSound::TContextDeleter::operator()(ca_context* context) const
{
    ca_context_destroy(context);
}

bool TAlertSound::Play()
{
    if (!Context && !Connect())
        return false;
    ca_context_cancel(Context.get(), SoundId);
    // The server keeps the sound in its sample cache after the first play.
    const int played = ca_context_play(
        Context.get(), SoundId, CA_PROP_EVENT_ID, "bell-window-system", CA_PROP_EVENT_DESCRIPTION,
        "Alert", CA_PROP_MEDIA_ROLE, "event", CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", nullptr);
    if (played != CA_SUCCESS)
        Context.reset();
    return played == CA_SUCCESS;
}

// The sound server lists the program's sounds under its name and menu entry.
bool TAlertSound::Connect()
{
    ca_context* context = nullptr;
    if (ca_context_create(&context) != CA_SUCCESS)
        return false;
    Context.reset(context);
    const QByteArray name = QGuiApplication::applicationName().toUtf8();
    const QByteArray id = QGuiApplication::desktopFileName().toUtf8();
    ca_context_change_props(context, CA_PROP_APPLICATION_NAME, name.constData(),
                            CA_PROP_APPLICATION_ID, id.constData(), CA_PROP_APPLICATION_ICON_NAME,
                            id.constData(), nullptr);
    if (ca_context_open(context) != CA_SUCCESS)
        Context.reset();
    return Context != nullptr;
}
