// The action group's order with each name's argument count, and its registration
// from the families' rows. A name no family holds yet is left out.
#include "ActionLibrary.h"
#include "ActionSupport.h"

#include "BuiltinGroups.h"
#include "ArgGetters.h"
#include "CodeFunction.h"

#include <cstring>

namespace {

// Joins the action names to the functions that carry them out and adds them to the program's
// function table. RegisterActionBuiltins walks kOrder, asks Find for each name's function among
// the families' tables, and adds those found with the listed argument count. The list thus settles
// order and counts, while the families supply only names and functions. Action_Install hands this
// registration to the built-in groups, and Action_Remove puts null in its place.
struct Listed {
    const char* name;
    // Must agree with what the function reads by index: action_set_caption reads arguments 0 to 5,
    // so it is listed with 6.
    int32_t argumentCount;
};

// The position here, not the place in a family's table, sets the order in which functions are
// added. A new action needs an entry here as well as a row in its family, or it is never
// registered. Spelling variants such as color and colour each need their own entry.
const Listed kOrder[] = {
    {"action_path_old", 3}, {"action_set_sprite", 2}, {"action_draw_font", 1}, {"action_draw_font_old", 6},
    {"action_fill_color", 1}, {"action_fill_colour", 1}, {"action_line_color", 1}, {"action_line_colour", 1},
    {"action_highscore", 0}, {"action_set_relative", 1}, {"action_move", 2}, {"action_set_motion", 2},
    {"action_set_hspeed", 1}, {"action_set_vspeed", 1}, {"action_set_gravity", 2}, {"action_set_friction", 1},
    {"action_move_point", 3}, {"action_move_to", 2}, {"action_move_start", 0}, {"action_move_random", 2},
    {"action_snap", 2}, {"action_wrap", 1}, {"action_reverse_xdir", 0}, {"action_reverse_ydir", 0},
    {"action_move_contact", 3}, {"action_bounce", 2}, {"action_path", 4}, {"action_path_end", 0},
    {"action_path_position", 1}, {"action_path_speed", 1}, {"action_linear_step", 4},
    {"action_potential_step", 4}, {"action_kill_object", 0}, {"action_create_object", 3},
    {"action_create_object_motion", 5}, {"action_create_object_random", 6}, {"action_change_object", 2},
    {"action_kill_position", 2}, {"action_sprite_set", 3}, {"action_sprite_transform", 4},
    {"action_sprite_color", 2}, {"action_sprite_colour", 2}, {"action_sound", 2}, {"action_end_sound", 1},
    {"action_if_sound", 1}, {"action_another_room", 1}, {"action_current_room", 0}, {"action_previous_room", 0},
    {"action_next_room", 0}, {"action_if_previous_room", 0}, {"action_if_next_room", 0}, {"action_set_alarm", 2},
    {"action_sleep", 2}, {"action_set_timeline", 2}, {"action_set_timeline_position", 1},
    {"action_set_timeline_speed", 1}, {"action_timeline_set", 4}, {"action_timeline_start", 0},
    {"action_timeline_pause", 0}, {"action_timeline_stop", 0}, {"action_message", 1}, {"action_show_info", 0},
    {"action_show_video", 3}, {"action_end_game", 0}, {"action_restart_game", 0}, {"action_save_game", 1},
    {"action_load_game", 1}, {"action_replace_sprite", 3}, {"action_replace_sound", 2},
    {"action_replace_background", 2}, {"action_if_empty", 3}, {"action_if_collision", 3}, {"action_if", 1},
    {"action_if_number", 3}, {"action_if_object", 3}, {"action_if_question", 1}, {"action_if_dice", 1},
    {"action_if_mouse", 1}, {"action_if_aligned", 2}, {"action_execute_script", 6}, {"action_inherited", 0},
    {"action_if_variable", 3}, {"action_draw_variable", 3}, {"action_set_score", 1}, {"action_if_score", 2},
    {"action_draw_score", 3}, {"action_highscore_show", 11}, {"action_highscore_clear", 0},
    {"action_set_life", 1}, {"action_if_life", 2}, {"action_draw_life", 3}, {"action_draw_life_images", 3},
    {"action_set_health", 1}, {"action_if_health", 2}, {"action_draw_health", 6}, {"action_set_caption", 6},
    {"action_partsyst_create", 1}, {"action_partsyst_destroy", 0}, {"action_partsyst_clear", 0},
    {"action_parttype_create_old", 6}, {"action_parttype_create", 6}, {"action_parttype_color", 6},
    {"action_parttype_colour", 6}, {"action_parttype_life", 3}, {"action_parttype_speed", 6},
    {"action_parttype_gravity", 3}, {"action_parttype_secondary", 5}, {"action_partemit_create", 6},
    {"action_partemit_destroy", 1}, {"action_partemit_burst", 3}, {"action_partemit_stream", 3},
    {"action_cd_play", 2}, {"action_cd_stop", 0}, {"action_cd_pause", 0}, {"action_cd_resume", 0},
    {"action_cd_present", 0}, {"action_cd_playing", 0}, {"action_set_cursor", 2}, {"action_webpage", 1},
    {"action_draw_sprite", 4}, {"action_draw_background", 4}, {"action_draw_text", 3},
    {"action_draw_text_transformed", 6}, {"action_draw_rectangle", 5}, {"action_draw_gradient_hor", 6},
    {"action_draw_gradient_vert", 6}, {"action_draw_ellipse", 5}, {"action_draw_ellipse_gradient", 6},
    {"action_draw_line", 4}, {"action_draw_arrow", 5}, {"action_color", 1}, {"action_colour", 1},
    {"action_font", 2}, {"action_fullscreen", 1}, {"action_snapshot", 1}, {"action_effect", 6},
};

ACTION(A_SetRelative)
{
    // The switch lives in Runner and is not reset here, so it holds for the actions that follow
    // until it is set again.
    Runner.actionRelative = ArgAsBool(args, 0);
}

// Compares names one by one through every family and returns the first match, or null. This slow
// search is acceptable because it runs once for each listed name at registration.
BuiltinFunction Find(const char* name)
{
    static const ActionRow kOwn[] = {{"action_set_relative", A_SetRelative}};
    // The families are searched in this order, so if two held the same name the earlier one would
    // win. A new family must be added to this list to be found.
    for (const ActionRows family : {RowsOf(kOwn), ActionMotion_Rows(), ActionGame_Rows(), ActionDraw_Rows(),
                                    ActionOther_Rows(), ActionParticles_Rows()}) {
        for (size_t i = 0; i < family.count; ++i) {
            if (std::strcmp(family.rows[i].name, name) == 0)
                return family.rows[i].function;
        }
    }
    return nullptr;
}

} // namespace

void RegisterActionBuiltins()
{
    // The particle slots are put back to none before the functions are added, so registering again
    // does not keep earlier handles.
    ActionParticles_Reset();
    for (const Listed& listed : kOrder) {
        // The null test is what allows kOrder to list names that have no function.
        if (BuiltinFunction function = Find(listed.name))
            Code_Function_Add(listed.name, function, listed.argumentCount);
    }
}

void Action_Install()
{
    // The function is passed on, not called, so installing does not add the names at this point.
    BuiltinGroup_Install(BuiltinGroup::Action, &RegisterActionBuiltins);
}

void Action_Remove()
{
    // Only the group's registration is replaced; nothing here withdraws names that were already
    // added.
    BuiltinGroup_Install(BuiltinGroup::Action, nullptr);
}
