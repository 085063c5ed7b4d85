// popup_interception: filled in next.
