// libatspi is opened when the automation of a calling application first starts instead of being
// linked: most starts never automate one, and the window's start then neither maps nor relocates it
// (and the libraries it brings) before it draws.
#include "OmbreloCore/Foundation/SharedLibraryFunctions.h"

#include <atspi/atspi.h>

// Every libatspi function AtSpiAccessibilityAutomation.cpp calls: result type, name, parameters, arguments.
#define OMBRELO_ATSPI_FUNCTIONS(X) \
    X(gchar*, atspi_accessible_get_accessible_id, (AtspiAccessible* obj, GError** error), (obj, error)) \
    X(AtspiAction*, atspi_accessible_get_action_iface, (AtspiAccessible* obj), (obj)) \
    X(AtspiAccessible*, atspi_accessible_get_child_at_index, (AtspiAccessible* obj, gint child_index, GError** error), (obj, child_index, error)) \
    X(gint, atspi_accessible_get_child_count, (AtspiAccessible* obj, GError** error), (obj, error)) \
    X(gchar*, atspi_accessible_get_description, (AtspiAccessible* obj, GError** error), (obj, error)) \
    X(gint, atspi_accessible_get_index_in_parent, (AtspiAccessible* obj, GError** error), (obj, error)) \
    X(gchar*, atspi_accessible_get_name, (AtspiAccessible* obj, GError** error), (obj, error)) \
    X(AtspiAccessible*, atspi_accessible_get_parent, (AtspiAccessible* obj, GError** error), (obj, error)) \
    X(guint, atspi_accessible_get_process_id, (AtspiAccessible* accessible, GError** error), (accessible, error)) \
    X(AtspiRole, atspi_accessible_get_role, (AtspiAccessible* obj, GError** error), (obj, error)) \
    X(AtspiSelection*, atspi_accessible_get_selection_iface, (AtspiAccessible* obj), (obj)) \
    X(AtspiStateSet*, atspi_accessible_get_state_set, (AtspiAccessible* obj), (obj)) \
    X(AtspiText*, atspi_accessible_get_text_iface, (AtspiAccessible* obj), (obj)) \
    X(void, atspi_accessible_set_cache_mask, (AtspiAccessible* accessible, AtspiCache mask), (accessible, mask)) \
    X(gboolean, atspi_action_do_action, (AtspiAction* obj, gint i, GError** error), (obj, i, error)) \
    X(gchar*, atspi_action_get_action_name, (AtspiAction* obj, gint i, GError** error), (obj, i, error)) \
    X(gint, atspi_action_get_n_actions, (AtspiAction* obj, GError** error), (obj, error)) \
    X(AtspiAccessible*, atspi_get_desktop, (gint i), (i)) \
    X(int, atspi_init, (void), ()) \
    X(gchar*, atspi_role_get_name, (AtspiRole role), (role)) \
    X(gboolean, atspi_selection_is_child_selected, (AtspiSelection* obj, gint child_index, GError** error), (obj, child_index, error)) \
    X(gboolean, atspi_selection_select_child, (AtspiSelection* obj, gint child_index, GError** error), (obj, child_index, error)) \
    X(void, atspi_set_main_context, (GMainContext* cnx), (cnx)) \
    X(void, atspi_set_timeout, (gint val, gint startup_time), (val, startup_time)) \
    X(gboolean, atspi_state_set_contains, (AtspiStateSet* set, AtspiStateType state), (set, state)) \
    X(gchar*, atspi_text_get_text, (AtspiText* obj, gint start_offset, gint end_offset, GError** error), (obj, start_offset, end_offset, error))

// The list is passed by its bare name: a function-like macro expands only when parentheses follow
// it, so the receiving macro can supply its own X. Each entry keeps its parameters and its
// arguments in parentheses so that their commas do not split it into more than four macro
// arguments. For atspi_init the two differ: (void) declares no parameters, () passes none. A
// libatspi function newly called by the automation needs an entry here with the signature from
// atspi/atspi.h, because the library is not linked. The name with .so.0 is the runtime one,
// present without the development package's plain .so link.
OMBRELO_FORWARD_TO_SHARED_LIBRARY(Atspi, "libatspi.so.0", OMBRELO_ATSPI_FUNCTIONS)
#undef OMBRELO_ATSPI_FUNCTIONS
