-- Sprindle's menu at rest, drawn the way a LÖVE game of the same size draws it: every
-- frame the 256 x 144 canvas is cleared to the room's colour, the menu's two sprites
-- (its window and the mouse cursor) and its six texts (the title drawn once for each of
-- the three items, as the menu does, and the items) are drawn into it, and the canvas
-- is drawn four times as large into the 1024 x 576 window. 60 frames a second by its
-- own limiter: after each present it sleeps until the next frame is due.
local canvas, window, cursor, font
local items = {"New game", "Score", "Exit game"}
local rate = 60

-- A square of one colour with a darker border: what the two sprites draw does not
-- matter here, only that each is one textured quad.
local function square(side, r, g, b)
    local data = love.image.newImageData(side, side)
    data:mapPixel(function(x, y)
        local edge = x == 0 or y == 0 or x == side - 1 or y == side - 1
        local k = edge and 0.5 or 1
        return r * k, g * k, b * k, 1
    end)
    return love.graphics.newImage(data)
end

function love.load()
    love.graphics.setDefaultFilter("nearest", "nearest")
    canvas = love.graphics.newCanvas(256, 144)
    window = square(16, 0x30 / 255, 0x68 / 255, 0x50 / 255)
    cursor = square(8, 0x07 / 255, 0x18 / 255, 0x21 / 255)
    font = love.graphics.newFont(8)
end

function love.draw()
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0xE0 / 255, 0xF8 / 255, 0xCF / 255)
    love.graphics.setFont(font)
    local spacing = 10
    local y0 = 72 + (#items - 1) / 2 * spacing
    for k = 1, #items do
        love.graphics.setColor(0x30 / 255, 0x68 / 255, 0x50 / 255)
        love.graphics.printf("Sprindle", 0, 144 * 0.3 - 16, 128, "center", 0, 2, 2)
        love.graphics.setColor(0x07 / 255, 0x18 / 255, 0x21 / 255)
        love.graphics.printf(items[k], 0, y0 - (k - 1) * (spacing + 2) + 16, 256, "center")
    end
    love.graphics.setColor(1, 1, 1)
    love.graphics.draw(window, 192, 96)
    love.graphics.draw(cursor, 225, 121)
    love.graphics.setCanvas()
    love.graphics.draw(canvas, 0, 0, 0, 4, 4)
end

function love.run()
    love.load(love.arg.parseGameArguments(arg))
    local timer, graphics, event = love.timer, love.graphics, love.event
    timer.step()
    local due = timer.getTime()
    return function()
        event.pump()
        for name, a in event.poll() do
            if name == "quit" then return a or 0 end
        end
        timer.step()
        graphics.origin()
        graphics.clear()
        love.draw()
        graphics.present()
        due = due + 1 / rate
        local now = timer.getTime()
        if due > now then
            timer.sleep(due - now)
        else
            due = now
        end
    end
end
