-- The idle menu's window: 1024 x 576 (four times the 256 x 144 canvas), no vsync.
function love.conf(t)
    t.identity = nil
    t.window.title = "idle menu"
    t.window.width = 1024
    t.window.height = 576
    t.window.vsync = 0
    t.window.resizable = false
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
    t.modules.touch = false
    t.modules.video = false
end
