#!/usr/bin/env python3
"""Writes builtin_constants.tsv: every built-in named constant with its value, in
registration order, one "name<TAB>value" line each.

The families below are written the way the constant table is usually read:
"from N in order" runs, explicit values where they are irregular. The engine's
own table (src/interface/BuiltinConstants.cpp) spells every value out, so the two
are independent transcriptions and the test compares them.

    python3 make_builtin_constants.py > builtin_constants.tsv
"""
import struct
import sys

out = []


def add(name, value):
    out.append((name, value))


def run(start, names, step=1):
    for i, name in enumerate(names.split()):
        add(name, start + step * i)


def pairs(text):
    items = text.split()
    for name, value in zip(items[0::2], items[1::2]):
        add(name, int(value))


# Instance ids and truth values.
pairs("self -1 other -2 all -3 noone -4 global -5 local -7 true 1 false 0")
# pi as a single-precision value widened to a double.
add("pi", struct.unpack("<f", struct.pack("<f", 3.141592653589793))[0])
run(1, "pr_pointlist pr_linelist pr_linestrip pr_trianglelist pr_trianglestrip pr_trianglefan")

colours = [
    ("c_aqua", 0, 255, 255), ("c_black", 0, 0, 0), ("c_blue", 0, 0, 255),
    ("c_dkgray", 64, 64, 64), ("c_fuchsia", 255, 0, 255), ("c_gray", 128, 128, 128),
    ("c_green", 0, 128, 0), ("c_lime", 0, 255, 0), ("c_ltgray", 192, 192, 192),
    ("c_maroon", 128, 0, 0), ("c_navy", 0, 0, 128), ("c_olive", 128, 128, 0),
    ("c_purple", 128, 0, 128), ("c_red", 255, 0, 0), ("c_silver", 192, 192, 192),
    ("c_teal", 0, 128, 128), ("c_white", 255, 255, 255), ("c_yellow", 255, 255, 0),
    ("c_orange", 255, 160, 64),
]
for name, r, g, b in colours:
    add(name, r | g << 8 | b << 16)

pairs("bm_normal 0 bm_add 1 bm_max 2 bm_subtract 3")
pairs("bm_zero 1 bm_one 2 bm_src_color 3 bm_src_colour 3 bm_inv_src_color 4 bm_inv_src_colour 4 "
      "bm_src_alpha 5 bm_inv_src_alpha 6 bm_dest_alpha 7 bm_inv_dest_alpha 8 bm_dest_color 9 "
      "bm_dest_colour 9 bm_inv_dest_colour 10 bm_src_alpha_sat 11")
run(0, "tf_point tf_linear tf_anisotropic")
run(0, "mip_off mip_on mip_markedonly")


def audio():
    run(0, "audio_falloff_none audio_falloff_inverse_distance audio_falloff_inverse_distance_clamped "
           "audio_falloff_linear_distance audio_falloff_linear_distance_clamped "
           "audio_falloff_exponent_distance audio_falloff_exponent_distance_clamped")
    pairs("audio_old_system 0 audio_new_system 1 audio_mono 0 audio_stereo 1 audio_3d 2")


audio()
pairs("fa_left 0 fa_center 1 fa_right 2 fa_top 0 fa_middle 1 fa_bottom 2")
run(-1, "mb_any mb_none mb_left mb_right mb_middle")

pairs("vk_nokey 0 vk_anykey 1 vk_enter 13 vk_return 13 vk_shift 16 vk_control 17 vk_alt 18 "
      "vk_escape 27 vk_space 32 vk_backspace 8 vk_tab 9 vk_pause 19 vk_printscreen 44 vk_left 37 "
      "vk_right 39 vk_up 38 vk_down 40 vk_home 36 vk_end 35 vk_delete 46 vk_insert 45 vk_pageup 33 "
      "vk_pagedown 34")
run(112, " ".join("vk_f%d" % i for i in range(1, 13)))
run(96, " ".join("vk_numpad%d" % i for i in range(10)))
pairs("vk_divide 111 vk_multiply 106 vk_subtract 109 vk_add 107 vk_decimal 110 vk_lshift 160 "
      "vk_lcontrol 162 vk_lalt 164 vk_rshift 161 vk_rcontrol 163 vk_ralt 165")

run(0x8001, "gp_face1 gp_face2 gp_face3 gp_face4 gp_shoulderl gp_shoulderr gp_shoulderlb "
            "gp_shoulderrb gp_select gp_start gp_stickl gp_stickr gp_padu gp_padd gp_padl gp_padr "
            "gp_axislh gp_axislv gp_axisrh gp_axisrv")

pairs("ev_create 0 ev_destroy 1 ev_clean_up 12 ev_step 3 ev_alarm 2 ev_keyboard 5 ev_mouse 6 "
      "ev_collision 4 ev_other 7 ev_draw 8 ev_keypress 9 ev_keyrelease 10 ev_trigger 11 ev_cleanup 12 "
      "ev_gesture 13 ev_pre_create 14")

run(0, "ev_left_button ev_right_button ev_middle_button ev_no_button ev_left_press ev_right_press "
       "ev_middle_press ev_left_release ev_right_release ev_middle_release ev_mouse_enter "
       "ev_mouse_leave ev_global_press ev_global_release")
for pad, base in ((1, 16), (2, 31)):
    run(base, " ".join("ev_joystick%d_%s" % (pad, d) for d in ("left", "right", "up", "down")))
    run(base + 5, " ".join("ev_joystick%d_button%d" % (pad, i) for i in range(1, 9)))
run(50, "ev_global_left_button ev_global_right_button ev_global_middle_button ev_global_left_press "
        "ev_global_right_press ev_global_middle_press ev_global_left_release "
        "ev_global_right_release ev_global_middle_release")
pairs("ev_mouse_wheel_up 60 ev_mouse_wheel_down 61")

run(0, "ev_outside ev_boundary ev_game_start ev_game_end ev_room_start ev_room_end "
       "ev_no_more_lives ev_animation_end ev_end_of_path ev_no_more_health")
run(10, " ".join("ev_user%d" % i for i in range(16)))
pairs("ev_close_button 30")
pairs("ev_step_normal 0 ev_step_begin 1 ev_step_end 2")

gestures = ("tap double_tap drag_start dragging drag_end flick pinch_start pinch_in pinch_out "
            "pinch_end rotate_start rotating rotate_end").split()
run(0, " ".join("ev_gesture_" + g for g in gestures))
run(64, " ".join("ev_global_gesture_" + g for g in gestures))

pairs("ev_async 62 ev_dialog 63 ev_gui 64 ev_cloud 67 ev_networking 68 ev_steam 69 ev_social 70 "
      "ev_push_notification 71 ev_save_load 72 ev_audio_recording 73 ev_audio_playback 74 "
      "ev_system_event 75")
pairs("ty_real 0 ty_string 1 dll_cdecl 0 dll_stdcall 1")
pairs("fa_readonly 1 fa_hidden 2 fa_sysfile 4 fa_volumeid 8 fa_directory 16 fa_archive 32")

pairs("cr_default 0 cr_none -1 cr_arrow -2 cr_cross -3 cr_beam -4")
run(-6, "cr_size_nesw cr_size_ns cr_size_nwse cr_size_we cr_uparrow cr_hourglass cr_drag cr_nodrop "
        "cr_hsplit cr_vsplit cr_multidrag cr_sqlwait cr_no cr_appstart cr_help cr_handpoint "
        "cr_size_all", step=-1)

run(0, "pt_shape_pixel pt_shape_disk pt_shape_square pt_shape_line pt_shape_star pt_shape_circle "
       "pt_shape_ring pt_shape_sphere pt_shape_flare pt_shape_spark pt_shape_explosion "
       "pt_shape_cloud pt_shape_smoke pt_shape_snow")
run(0, "ps_distr_linear ps_distr_gaussian ps_distr_invgaussian")
run(0, "ps_shape_rectangle ps_shape_ellipse ps_shape_diamond ps_shape_line")
run(0, "ps_force_constant ps_force_linear ps_force_quadratic")
pairs("ps_deflect_vertical 0 ps_deflect_horizontal 1")
run(0, "ps_change_all ps_change_shape ps_change_motion")
run(0, "ef_explosion ef_ring ef_ellipse ef_firework ef_smoke ef_smokeup ef_star ef_spark ef_flare "
       "ef_cloud ef_rain ef_snow")

run(0, "display_landscape display_portrait display_landscape_flipped display_portrait_flipped")

pairs("os_unknown -1 os_win32 0 os_windows 0 os_macosx 1 os_psp 2 os_ios 3 os_android 4 "
      "os_symbian 5 os_linux 6 os_winphone 7 os_tizen 8 os_win8native 9 os_wiiu 10 os_3ds 11 "
      "os_psvita 12 os_bb10 13 os_ps4 14 os_xboxone 15 os_ps3 16 os_xbox360 17 os_uwp 18 os_tvos 20")

pairs("phy_joint_anchor_1_x 0 phy_joint_anchor_1_y 1 phy_joint_anchor_2_x 2 phy_joint_anchor_2_y 3 "
      "phy_joint_reaction_force_x 4 phy_joint_reaction_force_y 5 phy_joint_reaction_torque 6 "
      "phy_joint_angle 8 phy_joint_motor_speed 7 phy_joint_motor_torque 9 "
      "phy_joint_max_motor_torque 10 phy_joint_translation 11 phy_joint_speed 12 "
      "phy_joint_motor_force 13 phy_joint_max_motor_force 14 phy_joint_length_1 15 "
      "phy_joint_length_2 16 phy_joint_damping_ratio 17 phy_joint_frequency 18")
pairs("phy_debug_render_shapes 1 phy_debug_render_joints 2 phy_debug_render_coms 4 "
      "phy_debug_render_aabb 8 phy_debug_render_obb 16 phy_debug_render_core_shapes 32 "
      "phy_debug_render_collision_pairs 64")
audio()

run(0, "matrix_view matrix_projection matrix_world")
run(0, "ov_friends ov_community ov_players ov_settings ov_gamegroup ov_achievements")
run(0, "lb_sort_none lb_sort_ascending lb_sort_descending")
run(0, "lb_disp_none lb_disp_numeric lb_disp_time_sec lb_disp_time_ms")

pairs("ugc_result_success 1 ugc_filetype_community 0 ugc_filetype_microtrans 1")
run(0, "ugc_visibility_public ugc_visibility_friends_only ugc_visibility_private")
run(0, "ugc_query_RankedByVote ugc_query_RankedByPublicationDate "
       "ugc_query_AcceptedForGameRankedByAcceptanceDate ugc_query_RankedByTrend "
       "ugc_query_FavoritedByFriendsRankedByPublicationDate "
       "ugc_query_CreatedByFriendsRankedByPublicationDate ugc_query_RankedByNumTimesReported "
       "ugc_query_CreatedByFollowedUsersRankedByPublicationDate ugc_query_NotYetRated "
       "ugc_query_RankedByTotalVotesAsc ugc_query_RankedByVotesUp ugc_query_RankedByTextSearch")
run(0, "ugc_sortorder_CreationOrderDesc ugc_sortorder_CreationOrderAsc ugc_sortorder_TitleAsc "
       "ugc_sortorder_LastUpdatedDesc ugc_sortorder_SubscriptionDateDesc "
       "ugc_sortorder_VoteScoreDesc ugc_sortorder_ForModeration")
run(0, "ugc_list_Published ugc_list_VotedOn ugc_list_VotedUp ugc_list_VotedDown "
       "ugc_list_WillVoteLater ugc_list_Favorited ugc_list_Subscribed ugc_list_UsedOrPlayed "
       "ugc_list_Followed")
run(0, "ugc_match_Items ugc_match_Items_Mtx ugc_match_Items_ReadyToUse ugc_match_Collections "
       "ugc_match_Artwork ugc_match_Videos ugc_match_Screenshots ugc_match_AllGuides "
       "ugc_match_WebGuides ugc_match_IntegratedGuides ugc_match_UsableInGame "
       "ugc_match_ControllerBindings")

pairs("timezone_local 0 timezone_utc 1")
run(0, "buffer_fixed buffer_grow buffer_wrap buffer_fast buffer_vbuffer")
run(1, "buffer_u8 buffer_s8 buffer_u16 buffer_s16 buffer_u32 buffer_s32 buffer_f16 buffer_f32 "
       "buffer_f64 buffer_bool buffer_string buffer_u64 buffer_text")
run(0, "buffer_seek_start buffer_seek_relative buffer_seek_end")
pairs("buffer_surface_copy 0")

for name, value in out:
    text = repr(float(value)) if isinstance(value, float) else str(value)
    sys.stdout.write("%s\t%s\n" % (name, text))
sys.stderr.write("%d constants\n" % len(out))
