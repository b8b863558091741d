"""Game data tool: builds "game.unx" files from a JSON description and dumps them as text."""
