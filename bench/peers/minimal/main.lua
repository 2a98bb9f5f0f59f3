-- A minimal game: one frame with a line of text, then quit. The start-up benchmark
-- times it from outside (the swap probe sees the first present and reads the memory
-- then); run by hand, it prints its figure, the seconds from love.load to the end of
-- its first frame.
local started

function love.load()
    started = love.timer.getTime()
end

function love.draw()
    love.graphics.print("Hello", 400, 300)
end

-- After the first present the frame has been shown: quit with the next events.
local presented = false
function love.update()
    if presented then
        print(string.format("peer %.6f", love.timer.getTime() - started))
        love.event.quit()
    end
    presented = true
end
