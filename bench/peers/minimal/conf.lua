-- The smallest game a LÖVE user would write: a window the size of Sprindle's.
function love.conf(t)
    t.identity = "bench_minimal"
    t.window.title = "minimal"
    t.window.width = 1024
    t.window.height = 576
end
