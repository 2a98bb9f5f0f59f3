-- The bytecode cases' window: 960 x 540, no vsync, only the modules they use.
function love.conf(t)
    t.identity = nil
    t.window.title = "bytecode"
    t.window.width = 960
    t.window.height = 540
    t.window.vsync = 0
    t.window.resizable = false
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
    t.modules.touch = false
    t.modules.video = false
end
