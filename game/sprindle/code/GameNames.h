// The names the compiled game and the runner agree on, each list in its table's
// order: the code entries, the game's own variables (their ids are their slots),
// the built-in variables and the built-ins the code calls by index.
#pragma once

// X(symbol): the 81 code entries; code index i is entry i.
#define SPRINDLE_CODE_ENTRIES(X) \
    X(kzl_Script_savegame_file_write) \
    X(kzl_Script_savegame_file_load) \
    X(kzl_Script_savegame_file_load_special) \
    X(kzl_Script_extract_texture_font) \
    X(kzl_Script_sprite_replace_color) \
    X(kzl_Script_seconds) \
    X(kzl_Script_draw_set_text) \
    X(kzl_Script_slide_transitions) \
    X(kzl_Script_move_player) \
    X(kzl_Script_fill_list) \
    X(kzl_Object_oVariableControl_Create_0) \
    X(kzl_Object_oVariableControl_Alarm_0) \
    X(kzl_Object_oVariableControl_Alarm_1) \
    X(kzl_Object_oVariableControl_Step_0) \
    X(kzl_Object_oVariableControl_Other_4) \
    X(kzl_Object_oVariableControl_Draw_72) \
    X(kzl_Object_oVariableControl_Draw_77) \
    X(kzl_Object_oVariableControl_Draw_64) \
    X(kzl_Object_oVariableControl_CleanUp_0) \
    X(kzl_Object_oVariableControl_PreCreate_0) \
    X(kzl_Object_oTransitions_Create_0) \
    X(kzl_Object_oTransitions_Step_0) \
    X(kzl_Object_oTransitions_Draw_64) \
    X(kzl_Object_oTransitions_PreCreate_0) \
    X(kzl_Object_oCamera_Create_0) \
    X(kzl_Object_oCamera_Alarm_0) \
    X(kzl_Object_oCamera_Step_0) \
    X(kzl_Object_oCamera_PreCreate_0) \
    X(kzl_Object_oMenuMain_Create_0) \
    X(kzl_Object_oMenuMain_Alarm_0) \
    X(kzl_Object_oMenuMain_Alarm_1) \
    X(kzl_Object_oMenuMain_Step_0) \
    X(kzl_Object_oMenuMain_Draw_64) \
    X(kzl_Object_oMenuMain_PreCreate_0) \
    X(kzl_Object_oScore_Create_0) \
    X(kzl_Object_oScore_Step_0) \
    X(kzl_Object_oScore_Draw_64) \
    X(kzl_Object_oScore_PreCreate_0) \
    X(kzl_Object_pEnemy_PreCreate_0) \
    X(kzl_Object_oMenuwin_Create_0) \
    X(kzl_Object_oMenuwin_PreCreate_0) \
    X(kzl_Object_oPlayer_Create_0) \
    X(kzl_Object_oPlayer_Step_0) \
    X(kzl_Object_oPlayer_Other_0) \
    X(kzl_Object_oPlayer_Other_4) \
    X(kzl_Object_oPlayer_PreCreate_0) \
    X(kzl_Object_oWall_PreCreate_0) \
    X(kzl_Object_oSeed_PreCreate_0) \
    X(kzl_Object_oRandGrass_Create_0) \
    X(kzl_Object_oRandGrass_PreCreate_0) \
    X(kzl_Object_oPlaceSeed_Create_0) \
    X(kzl_Object_oPlaceSeed_PreCreate_0) \
    X(kzl_Object_oSprout_Create_0) \
    X(kzl_Object_oSprout_Alarm_0) \
    X(kzl_Object_oSprout_PreCreate_0) \
    X(kzl_Object_oVine_PreCreate_0) \
    X(kzl_Object_oVineRot_PreCreate_0) \
    X(kzl_Object_oDoor_Create_0) \
    X(kzl_Object_oDoor_PreCreate_0) \
    X(kzl_Object_oAnt_Create_0) \
    X(kzl_Object_oAnt_Step_0) \
    X(kzl_Object_oAnt_PreCreate_0) \
    X(kzl_Object_oPepper_Create_0) \
    X(kzl_Object_oPepper_Alarm_0) \
    X(kzl_Object_oPepper_PreCreate_0) \
    X(kzl_Object_oLocus_Create_0) \
    X(kzl_Object_oLocus_Step_0) \
    X(kzl_Object_oLocus_PreCreate_0) \
    X(kzl_Object_oProjectile_Create_0) \
    X(kzl_Object_oProjectile_Step_0) \
    X(kzl_Object_oProjectile_PreCreate_0) \
    X(kzl_Object_oBush_PreCreate_0) \
    X(kzl_Object_oUltraseed_Create_0) \
    X(kzl_Object_oUltraseed_Step_0) \
    X(kzl_Object_oUltraseed_Draw_64) \
    X(kzl_Object_oUltraseed_PreCreate_0) \
    X(kzl_Object_oWin_Create_0) \
    X(kzl_Object_oWin_Step_0) \
    X(kzl_Object_oWin_Draw_64) \
    X(kzl_Object_oWin_PreCreate_0) \
    X(kzl_RoomCC_rLevel_3_0_Create) \


// X(name, scope): the game's variables, ids 0 to 54; scope G for globals, I for instance variables.
#define SPRINDLE_GAME_VARIABLES(X) \
    X(c, I) \
    X(cam, I) \
    X(camera_bottom, G) \
    X(camera_left, G) \
    X(camera_right, G) \
    X(camera_top, G) \
    X(cSound, I) \
    X(cutscene, I) \
    X(delta, G) \
    X(fMain, G) \
    X(follow, I) \
    X(fullscreen, G) \
    X(gui_height, I) \
    X(gui_width, I) \
    X(h, I) \
    X(h_half, I) \
    X(height, I) \
    X(holding, I) \
    X(hsp, I) \
    X(jumpspeed, I) \
    X(key_any, I) \
    X(key_d, I) \
    X(key_e, I) \
    X(key_u, I) \
    X(lty, I) \
    X(menu, I) \
    X(menu_committed, I) \
    X(menu_control, I) \
    X(menu_cursor, I) \
    X(menu_font, I) \
    X(menu_items, I) \
    X(minute, I) \
    X(mode, I) \
    X(movespeed, I) \
    X(percent, I) \
    X(placeanywhere, G) \
    X(reso_height, G) \
    X(reso_width, G) \
    X(scroll_text, I) \
    X(scroll_y, I) \
    X(second, I) \
    X(seeds, G) \
    X(started, G) \
    X(target, I) \
    X(time, G) \
    X(txt, I) \
    X(ty, I) \
    X(view_h_half, I) \
    X(view_w_half, I) \
    X(vsp, I) \
    X(w, I) \
    X(wait, I) \
    X(win, G) \
    X(xTo, I) \
    X(yTo, I) \


// X(name): the built-in variables, entries 55 to 78.
#define SPRINDLE_BUILTIN_VARIABLES(X) \
    X(room) \
    X(room_last) \
    X(room_first) \
    X(font_texture_page_size) \
    X(x) \
    X(y) \
    X(working_directory) \
    X(alarm) \
    X(delta_time) \
    X(cursor_sprite) \
    X(room_speed) \
    X(depth) \
    X(view_camera) \
    X(view_enabled) \
    X(xstart) \
    X(ystart) \
    X(room_width) \
    X(room_height) \
    X(visible) \
    X(image_speed) \
    X(layer) \
    X(image_xscale) \
    X(image_index) \
    X(sprite_index) \


// X(name): the built-ins called by their table index, entries 0 to 71.
#define SPRINDLE_FUNCTIONS(X) \
    X(file_exists) \
    X(file_delete) \
    X(ds_map_create) \
    X(ds_map_add_list) \
    X(json_encode) \
    X(buffer_create) \
    X(string_byte_length) \
    X(buffer_save) \
    X(buffer_seek) \
    X(buffer_load) \
    X(buffer_read) \
    X(room_goto) \
    X(buffer_delete) \
    X(json_decode) \
    X(ds_map_find_value) \
    X(font_add_sprite_ext) \
    X(sprite_get_width) \
    X(sprite_get_height) \
    X(sprite_get_number) \
    X(sprite_get_xoffset) \
    X(sprite_get_yoffset) \
    X(surface_create) \
    X(draw_clear_alpha) \
    X(gpu_set_blendmode_ext) \
    X(sprite_create_from_surface) \
    X(sprite_add_from_surface) \
    X(sprite_delete) \
    X(gpu_set_blendmode) \
    X(sprite_assign) \
    X(sprite_set_alpha_from_sprite) \
    X(surface_free) \
    X(draw_set_colour) \
    X(place_meeting) \
    X(audio_is_playing) \
    X(audio_play_sound) \
    X(ds_list_set) \
    X(randomise) \
    X(ds_list_create) \
    X(kzl_release_mode) \
    X(window_set_size) \
    X(window_set_fullscreen) \
    X(display_set_gui_size) \
    X(window_set_color) \
    X(audio_channel_num) \
    X(directory_exists) \
    X(directory_create) \
    X(window_center) \
    X(keyboard_check_pressed) \
    X(window_set_cursor) \
    X(game_get_speed) \
    X(game_set_speed) \
    X(display_get_gui_width) \
    X(display_get_gui_height) \
    X(window_get_fullscreen) \
    X(string) \
    X(shader_current) \
    X(draw_text) \
    X(ds_list_find_value) \
    X(ds_list_destroy) \
    X(room_restart) \
    X(view_set_visible) \
    X(camera_set_view_size) \
    X(camera_get_view_width) \
    X(camera_get_view_height) \
    X(instance_deactivate_object) \
    X(instance_activate_region) \
    X(clamp) \
    X(camera_set_view_pos) \
    X(array_length_1d) \
    X(draw_text_transformed_color) \
    X(instance_create_layer) \
    X(instance_place) \

