/*
 * Holds the definition of the event hub's static Instance reference.
 */
#include "game/account/event_manager.h"

namespace Vyr::Core {

engine::Ref<EventManager> EventManager::Instance;

}  // namespace Vyr::Core
