#!/usr/bin/env python3
"""Writes builtin_variables.tsv: the whole built-in variable table in registration
order, one "id<TAB>name<TAB>group<TAB>access" line each, where access is "rw" for a
variable with a setter and "ro" for a read-only one.

The groups are transcribed from the variable tables family by family, in the
order the table registers them; the engine's own rows (src/interface/*Variables*.cpp)
are a separate transcription and the test compares the two. Groups whose owner is
not built yet are in the list too, so the ids are those of the complete table.

    python3 make_builtin_variables.py > builtin_variables.tsv
"""

groups = []


def group(name, text):
    """Names separated by white space; a trailing "-" marks a read-only one."""
    rows = []
    for word in text.split():
        rows.append((word.rstrip("-"), "ro" if word.endswith("-") else "rw"))
    groups.append((name, rows))


# Position, motion and state; then sprite, image, path and time line; then the
# event-data maps.
group("instance", """
    x y xprevious yprevious xstart ystart hspeed vspeed direction speed friction gravity
    gravity_direction in_collision_tree- object_index- id- alarm solid visible persistent depth
    bbox_left- bbox_right- bbox_top- bbox_bottom-
    sprite_index image_index image_single image_number- sprite_width- sprite_height-
    sprite_xoffset- sprite_yoffset- image_xscale image_yscale image_angle image_alpha image_blend
    image_speed mask_index path_index- path_position path_positionprevious path_speed path_scale
    path_orientation path_endaction timeline_index timeline_position timeline_speed
    timeline_running timeline_loop
    async_load- event_data-
""")
group("instance_physics", """
    phy_rotation phy_position_x phy_position_y phy_angular_velocity phy_linear_velocity_x
    phy_linear_velocity_y phy_speed_x phy_speed_y phy_angular_damping phy_linear_damping phy_bullet
    phy_fixed_rotation phy_active phy_mass- phy_inertia- phy_com_x- phy_com_y- phy_speed-
    phy_dynamic- phy_kinematic- phy_sleeping- phy_position_xprevious- phy_position_yprevious-
    phy_collision_points- phy_collision_x- phy_collision_y- phy_col_normal_x- phy_col_normal_y-
""")
group("instance_tail", "display_aa- delta_time- webgl_enabled- layer")
group("arguments", "argument_relative- argument "
      + " ".join("argument%d" % n for n in range(16))
      + " argument_count- debug_mode- pointer_invalid- pointer_null- undefined- NaN- infinity-")
group("room", """
    room room_first- room_last- transition_kind transition_steps score lives health game_id-
    game_guid- game_display_name- game_project_name- game_save_id- working_directory-
    temp_directory- program_directory- instance_count- instance_id- room_width room_height
    room_caption room_speed room_persistent
""")
group("room_views", """
    background_color background_showcolor background_colour background_showcolour
    background_visible background_foreground background_index background_x background_y
    background_width- background_height- background_htiled background_vtiled background_xscale
    background_yscale background_hspeed background_vspeed background_blend background_alpha
    view_enabled view_current- view_visible view_xview view_yview view_wview view_hview
    view_xport view_yport view_wport view_hport view_angle view_hborder view_vborder view_hspeed
    view_vspeed view_object view_surface_id view_camera
""")
group("input", """
    mouse_x- mouse_y- mouse_button mouse_lastbutton keyboard_key keyboard_lastkey
    keyboard_lastchar keyboard_string cursor_sprite show_score show_lives show_health
    caption_score caption_lives caption_health fps- fps_real- current_time- current_year-
    current_month- current_day- current_weekday- current_hour- current_minute- current_second-
""")
group("event_context", """
    event_type- event_number- event_object- event_action- secure_mode- error_occurred error_last
    application_surface- font_texture_page_size
""")
group("platform", "os_type- os_device- os_version- os_browser- browser_width- browser_height-")

print("# id\tname\tgroup\taccess (written by make_builtin_variables.py)")
next_id = 0
for name, rows in groups:
    for variable, access in rows:
        print("%d\t%s\t%s\t%s" % (next_id, variable, name, access))
        next_id += 1
