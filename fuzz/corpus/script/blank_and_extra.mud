
	 
# only comments
   
quit extra
