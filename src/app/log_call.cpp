/*
 * Hands the page's log call to the activity log and replies null.
 */
#include "app/log_call.hpp"

namespace wb::calls {

Json log(AppState& state, const Args& args) {
    state.log.log(args[0], args[1], args[2], args[3]);
    return nullptr;
}

}  // namespace wb::calls
