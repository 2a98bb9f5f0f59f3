// The names of consoles, console network services, stores and video playback that
// this desktop build does not serve: one implementation answers -1 for all of them.
#include "PlatformGroups.h"

#include "BuiltinResults.h"
#include "CodeFunction.h"

#include <initializer_list>

namespace {

// Reads nothing and checks no count: every one of these names answers -1.
void F_ConsoleStoreStub(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // The answer goes into the result as a real number, also for names that suggest a text, a list
    // or a handle. The function isn't told which name it was called by, so it can't answer one
    // name differently from another. A name that needs its own answer needs its own function, and
    // has to leave the table below, or it would still be registered with this one. No state is
    // read or changed here, so a script may call these names in any order and as often as it
    // likes.
    ReturnReal(result, -1.0);
}

// By the argument count each is registered with (-1: any number).
struct NamesWithCount {
    // Handed unchanged to Code_Function_Add for every name in the group, so moving a name to
    // another group changes the count it is registered with and nothing else. The stub never looks
    // at the count it receives, which leaves this number as the one place where a name's arguments
    // are described. With 2, for example, "psn_unlock_trophy" is registered as taking two
    // arguments, while -1 leaves "xboxone_fire_event" open to any number.
    int32_t argumentCount;
    // An initializer_list doesn't own its elements; it only points at an array the compiler makes
    // for the braces. Here the braces stand directly in the initialiser of a namespace-scope
    // table, so those arrays live as long as the table does. Giving this struct a constructor that
    // takes the list, or filling the member by a later assignment, would end the array's life
    // early and leave the list dangling. The lists may differ in length, from a single name to
    // more than a hundred.
    std::initializer_list<const char*> names;
};

// One group for each argument count, from -1 and 0 up to 8. Names that look like a pair need not
// share a group, so take the count from the name itself and not from its neighbour:
// "xboxone_matchmaking_create" takes 4 while "xboxlive_matchmaking_create" takes any number, and
// "switch_controller_set_gyro_zero_drift_mode" takes 2 while its "get" form takes 3. Where both
// the "color" and the "colour" spelling exist, each is an entry of its own and they have to stay
// in the same group. A new name only has to be added to the group of its count.
const NamesWithCount kConsoleStoreNames[] = {
    {-1,
     {"xboxone_fire_event", "xboxone_get_stats_for_user", "xboxlive_gamertag_for_user", "xboxlive_fire_event",
      "xboxlive_get_stats_for_user", "xboxlive_matchmaking_create", "xboxlive_matchmaking_find",
      "switch_controller_acceleration", "switch_controller_angular_velocity", "switch_controller_direction",
      "switch_controller_angle", "switch_controller_is_at_rest", "switch_leaderboard_get_scores",
      "switch_leaderboard_post_common_data"}},
    {0,
     {"xboxone_get_user_count", "xboxone_generate_player_session_id", "xboxone_get_savedata_user",
      "xboxone_get_file_error", "xboxone_was_terminated", "xboxone_is_suspending", "xboxone_is_constrained",
      "xboxone_suspend", "xboxlive_get_user_count", "xboxlive_generate_player_session_id",
      "xboxlive_get_savedata_user", "xboxlive_get_file_error", "uwp_was_terminated", "uwp_is_suspending",
      "uwp_is_constrained", "uwp_suspend", "psn_default_user_name", "psn_exit_np_libs", "psn_tick_error_dialog",
      "psn_default_user", "matchmaking_reset_create_params", "matchmaking_reset_find_params",
      "matchmaking_session_find", "matchmaking_stop", "matchmaking_tick_invites", "psn_load_modules",
      "psn_setup_trophies", "psn_tick", "video_close", "video_draw", "switch_get_operation_mode",
      "switch_get_performance_mode", "switch_language_get_desired_language",
      "switch_controller_vibration_permitted", "switch_controller_show_strap_guide",
      "switch_controller_support_show", "switch_controller_support_set_defaults",
      "switch_controller_support_get_player_count", "switch_controller_support_get_selected_id",
      "switch_controller_joycon_get_holdtype", "switch_controller_get_supported_styles",
      "switch_controller_get_handheld_activation_mode", "switch_screenshot_disable", "switch_screenshot_enable",
      "switch_recording_enable", "switch_recording_disable", "switch_save_data_commit", "switch_save_data_unmount",
      "switch_accounts_get_accounts", "switch_accounts_open_preselected_user",
      "switch_controller_get_default_joycon_assignment", "switch_controller_start_lr_assignment",
      "switch_controller_stop_lr_assignment", "switch_error_begin", "switch_error_end"}},
    {1,
     {"ps4_share_screenshot_enable", "ps4_share_video_enable", "ps4_touchpad_mouse_enable", "xboxone_get_user",
      "xboxone_get_activating_user", "xboxone_user_is_active", "xboxone_user_is_guest", "xboxone_user_is_signed_in",
      "xboxone_user_is_remote", "xboxone_gamedisplayname_for_user", "xboxone_appdisplayname_for_user",
      "xboxone_user_id_for_user", "xboxone_agegroup_for_user", "xboxone_gamerscore_for_user",
      "xboxone_reputation_for_user", "xboxone_user_for_pad", "xboxone_pad_count_for_user",
      "xboxone_set_savedata_user", "xboxone_show_help", "xboxone_stats_get_stat_names", "xboxone_stats_add_user",
      "xboxone_stats_remove_user", "xboxone_matchmaking_start", "xboxone_matchmaking_stop",
      "xboxone_matchmaking_session_get_users", "xboxone_matchmaking_session_leave",
      "xboxone_matchmaking_set_find_timeout", "xboxone_chat_get_muted", "xboxone_chat_add_user",
      "xboxone_chat_remove_user", "xboxone_set_service_configuration_id", "xboxlive_get_user",
      "xboxlive_get_activating_user", "xboxlive_user_is_active", "xboxlive_user_is_guest",
      "xboxlive_user_is_signed_in", "xboxlive_user_is_signing_in", "xboxlive_user_is_remote",
      "xboxlive_gamedisplayname_for_user", "xboxlive_appdisplayname_for_user", "xboxlive_user_id_for_user",
      "xboxlive_agegroup_for_user", "xboxlive_gamerscore_for_user", "xboxlive_reputation_for_user",
      "xboxlive_user_for_pad", "xboxlive_pad_count_for_user", "xboxlive_set_savedata_user", "uwp_show_help",
      "xboxlive_stats_get_stat_names", "xboxlive_stats_add_user", "xboxlive_stats_remove_user",
      "xboxlive_matchmaking_start", "xboxlive_matchmaking_stop", "xboxlive_matchmaking_session_get_users",
      "xboxlive_matchmaking_session_leave", "xboxlive_matchmaking_set_find_timeout", "xboxlive_chat_get_muted",
      "xboxlive_chat_add_user", "xboxlive_chat_remove_user", "xboxlive_set_service_configuration_id",
      "psn_name_for_pad", "psn_get_trophy_unlock_state", "psn_name_for_user", "psn_user_for_pad",
      "matchmaking_session_get_users", "matchmaking_session_get_owner", "matchmaking_session_set_closed",
      "matchmaking_session_set_open", "matchmaking_session_set_hidden", "matchmaking_session_join",
      "matchmaking_session_leave", "matchmaking_session_update", "matchmaking_session_invite_start",
      "matchmaking_join_invite", "psn_set_content_restriction", "psn_get_avatar_url", "psn_net_check",
      "psn_init_trophy", "psn_np_status", "psn_show_error_dialog", "video_open", "video_set_volume",
      "switch_set_cpu_boost_mode", "switch_get_performance_config", "switch_set_local_network_mode",
      "switch_controller_support_set_show_explain_text", "switch_controller_support_set_show_identification_colors",
      "switch_controller_support_set_show_identification_colours", "switch_controller_support_set_left_justify",
      "switch_controller_support_set_permit_joycon_dual", "switch_controller_support_set_singleplayer_only",
      "switch_controller_support_set_maintain_connections", "switch_controller_support_set_player_min",
      "switch_controller_support_set_player_max", "switch_controller_joycon_set_holdtype",
      "switch_controller_joycon_left_connected", "switch_controller_joycon_right_connected",
      "switch_controller_set_supported_styles", "switch_controller_set_handheld_activation_mode",
      "switch_controller_get_sixaxis_handle_count", "switch_screenshot_set_orientation", "switch_save_data_mount",
      "switch_theme_set", "switch_accounts_get_nickname", "switch_accounts_open_user", "switch_accounts_close_user",
      "switch_accounts_login_user", "switch_accounts_is_user_open", "switch_accounts_is_user_online",
      "switch_accounts_get_online_token", "switch_irsensor_get_mode", "switch_irsensor_cluster_config_set_defaults",
      "switch_irsensor_cluster_create_state_buffer", "switch_irsensor_moment_config_set_defaults",
      "switch_irsensor_moment_create_state_buffer", "switch_irsensor_image_config_set_defaults",
      "switch_irsensor_image_create_state_buffers", "switch_irsensor_hand_create_state_buffers",
      "switch_bnvib_load", "switch_bnvib_unload", "switch_bnvib_is_looping", "switch_bnvib_get_loop_end_position",
      "switch_bnvib_get_loop_interval", "switch_bnvib_get_loop_start_position", "switch_bnvib_get_length",
      "switch_bnvib_get_sampling_rate", "switch_matchmaking_start", "switch_matchmaking_stop",
      "switch_gameserver_logout_user", "switch_controller_set_default_joycon_assignment",
      "switch_error_show_os_code", "switch_show_store", "switch_error_get_os_code_info",
      "switch_error_set_application_code", "switch_error_set_dialog_message", "switch_error_set_fullscreen_message",
      "switch_error_set_language_code"}},
    {2,
     {"xboxone_pad_for_user", "xboxone_sponsor_for_user", "xboxone_show_account_picker",
      "xboxone_show_profile_card_for_user", "xboxone_stats_setup", "xboxone_stats_delete_stat",
      "xboxone_stats_get_stat", "xboxone_stats_flush_user", "xboxone_matchmaking_set_joinable_session",
      "xboxone_chat_add_user_to_channel", "xboxone_chat_remove_user_from_channel", "xboxone_chat_set_muted",
      "xboxlive_pad_for_user", "xboxlive_sponsor_for_user", "xboxlive_show_account_picker",
      "xboxlive_show_profile_card_for_user", "xboxlive_stats_setup", "xboxlive_stats_delete_stat",
      "xboxlive_stats_get_stat", "xboxlive_stats_flush_user", "xboxlive_matchmaking_set_joinable_session",
      "xboxlive_chat_add_user_to_channel", "xboxlive_chat_remove_user_from_channel", "xboxlive_chat_set_muted",
      "psn_unlock_trophy", "psn_get_leaderboard_score", "psn_check_np_availability", "matchmaking_add_create_param",
      "matchmaking_session_create", "matchmaking_start", "psn_get_tus_data", "psn_get_tus_variable",
      "psn_delete_tus_data", "psn_content_restriction_add", "psn_check_free_space", "switch_set_performance_config",
      "switch_controller_support_set_identification_color", "switch_controller_support_set_identification_colour",
      "switch_controller_support_set_explain_text", "switch_controller_set_gyro_zero_drift_mode",
      "switch_controller_is_sensor_fusion_enabled", "switch_controller_get_sensor_fusion_params",
      "switch_controller_reset_sensor_fusion_params", "switch_add_ssl_certificate", "switch_irsensor_set_mode",
      "switch_irsensor_common_config_set_exposure_time", "switch_irsensor_common_config_set_light_target",
      "switch_irsensor_common_config_set_gain", "switch_irsensor_common_config_is_negative_image_used",
      "switch_irsensor_cluster_config_set_object_pixel_count_min",
      "switch_irsensor_cluster_config_set_object_pixel_count_max",
      "switch_irsensor_cluster_config_set_object_intensity_min",
      "switch_irsensor_cluster_config_set_external_light_filtering", "switch_irsensor_moment_config_set_preprocess",
      "switch_irsensor_moment_config_set_preprocess_intensity_threshold", "switch_irsensor_image_config_set_format",
      "switch_irsensor_image_config_set_orig_format", "switch_irsensor_image_config_set_trimming_format",
      "switch_irsensor_image_config_set_external_light_filtering", "switch_irsensor_hand_config_set_mode",
      "switch_bnvib_get_value", "switch_matchmaking_session_leave", "switch_matchmaking_session_join"}},
    {3,
     {"xboxone_check_privilege", "xboxone_stats_set_stat_real", "xboxone_stats_set_stat_int",
      "xboxone_stats_set_stat_string", "xboxone_achievements_set_progress", "xboxone_set_rich_presence",
      "xboxone_matchmaking_find", "xboxone_matchmaking_send_invites", "xboxone_matchmaking_join_session",
      "xboxone_chat_set_communication_relationship", "uwp_check_privilege", "xboxlive_stats_set_stat_real",
      "xboxlive_stats_set_stat_int", "xboxlive_stats_set_stat_string", "xboxlive_achievements_set_progress",
      "xboxlive_set_rich_presence", "xboxlive_matchmaking_send_invites", "xboxlive_matchmaking_join_session",
      "xboxlive_chat_set_communication_relationship", "psn_init_np_libs", "psn_post_leaderboard_score",
      "matchmaking_add_find_param", "matchmaking_send_invites", "psn_set_tus_variable",
      "switch_controller_get_gyro_zero_drift_mode", "switch_controller_enable_sensor_fusion",
      "switch_accounts_select_account", "switch_irsensor_image_config_set_trimming_start",
      "switch_matchmaking_session_find", "switch_matchmaking_session_autojoin", "switch_gameserver_login_user",
      "switch_leaderboard_post_score"}},
    {4,
     {"xboxone_sprite_add_from_gamerpicture", "xboxone_matchmaking_create", "xboxone_matchmaking_join_invite",
      "xboxone_read_player_leaderboard", "xboxlive_sprite_add_from_gamerpicture",
      "xboxlive_read_player_leaderboard", "xboxlive_matchmaking_join_invite", "psn_get_leaderboard_score_range",
      "psn_post_leaderboard_score_comment", "psn_get_friends_scores", "matchmaking_send_invites_no_ui",
      "psn_set_tus_data", "switch_controller_set_sensor_fusion_params"}},
    {5,
     {"switch_irsensor_common_config_set_all", "switch_irsensor_cluster_config_set_window_of_interest",
      "switch_irsensor_moment_config_set_window_of_interest"}},
    {6,
     {"xboxone_stats_get_leaderboard", "xboxlive_stats_get_leaderboard", "switch_controller_vibrate_hd",
      "switch_matchmaking_session_create"}},
    {7,
     {"xboxone_stats_get_social_leaderboard", "xboxlive_stats_get_social_leaderboard"}},
    {8,
     {"switch_controller_support_set_all"}},
};

} // namespace

// Flattens the table into one Code_Function_Add call per name, all with the same function. The
// first call is for "xboxone_fire_event" with -1, the last for "switch_controller_support_set_all"
// with 8. The names of one group are registered in the order they are written, and the groups
// follow in table order. Nothing is returned and no result of a registration is looked at, so a
// caller learns nothing about single names.
void Platform_RegisterConsoleStoreStubs()
{
    // The group is taken by reference, and the table stays constant throughout. The name pointers
    // passed on are string literals, which last for the whole run of the program, so they remain
    // valid after this function has returned. An empty group would simply register nothing, and
    // the array's size follows from its initialiser, so neither a new group nor a longer list
    // needs a change in this loop.
    for (const NamesWithCount& group : kConsoleStoreNames)
        for (const char* name : group.names)
            Code_Function_Add(name, F_ConsoleStoreStub, group.argumentCount);
}
